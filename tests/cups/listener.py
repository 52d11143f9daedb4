#!/usr/bin/env python3
"""Loopback stand-in for a network printer's raw port.

Accepts connections on 127.0.0.1, appends every byte received to OUT and, when
a connection ends, appends "<bytes>\n" to OUT.log. The chosen port is written
to PORTFILE once the socket listens. Runs until killed.

usage: listener.py OUT PORTFILE
"""
import os
import socket
import sys


def main() -> int:
    out_path, port_path = sys.argv[1], sys.argv[2]
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)
    open(out_path, "wb").close()
    tmp = port_path + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(srv.getsockname()[1]))
    os.replace(tmp, port_path)
    while True:
        conn, _ = srv.accept()
        total = 0
        with conn, open(out_path, "ab") as out:
            while True:
                try:
                    data = conn.recv(65536)
                except ConnectionError:
                    break
                if not data:
                    break
                out.write(data)
                out.flush()
                total += len(data)
        with open(out_path + ".log", "a") as log:
            log.write(f"{total}\n")


if __name__ == "__main__":
    sys.exit(main())
