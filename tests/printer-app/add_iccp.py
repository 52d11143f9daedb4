#!/usr/bin/env python3
"""Copies a PNG with an ICC profile embedded (an iCCP chunk after IHDR).
usage: add_iccp.py IN.png PROFILE.icc OUT.png"""
import struct, sys, zlib

src, icc, out = sys.argv[1:4]
data = open(src, "rb").read()
profile = open(icc, "rb").read()
body = b"embedded\0\0" + zlib.compress(profile)
chunk = struct.pack(">I", len(body)) + b"iCCP" + body + struct.pack(">I", zlib.crc32(b"iCCP" + body) & 0xffffffff)
ihdr_end = 8 + 8 + 13 + 4
open(out, "wb").write(data[:ihdr_end] + chunk + data[ihdr_end:])
