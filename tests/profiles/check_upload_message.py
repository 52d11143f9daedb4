"""The upload message parses as MIME and carries the attachment unchanged."""
import email
import email.header
import email.utils
import os
import subprocess
import sys
import tempfile

writer = sys.argv[1]
CASES = [
    # (sender setting, attachment name)
    ("Sales Desk <sales@maker.example>", 'my "job" profile.BIN'),
    ("Müller Verkauf <verkauf@maker.example>", "Profil Müller ☺.BIN"),
]

for sender, name in CASES:
    with tempfile.TemporaryDirectory() as d:
        reg = os.path.join(d, "reg.ini")
        tmp = os.path.join(d, "tmp")
        os.mkdir(tmp)
        # The registry store's file: string values carry the "sz:" type prefix.
        with open(reg, "w", encoding="utf-8") as f:
            f.write("[software\\KestraneRip]\nProfileUploadAddress=sz:profiles@maker.example\n"
                    "ProfileSalesContact=sz:" + sender + "\nTempDir=sz:" + tmp + "/\n")
        data = bytes((i * 37 + 11) % 256 for i in range(1000)) + b"\r\n\r\x00"
        att = os.path.join(d, name)
        with open(att, "wb") as f:
            f.write(data)
        body = "Grüße from Zürich\r\nSecond line = 100% ☺ " + "x" * 120 + " \nend"
        bodyfile = os.path.join(d, "body.txt")
        with open(bodyfile, "wb") as f:
            f.write(body.encode("utf-8"))
        out = subprocess.run([writer, reg, att, bodyfile], check=True, capture_output=True, text=True).stdout.strip()
        raw = open(out, "rb").read()
        assert b"\n" not in raw.replace(b"\r\n", b""), "bare LF"
        assert b"\r" not in raw.replace(b"\r\n", b""), "bare CR"
        assert max(len(l) for l in raw.split(b"\r\n")) <= 998
        head = raw[: raw.index(b"\r\n\r\n")]
        msg = email.message_from_bytes(raw)
        assert msg.is_multipart() and msg.get_content_type() == "multipart/mixed"
        assert msg["To"] == "<profiles@maker.example>", msg["To"]
        subject = str(email.header.make_header(email.header.decode_header(msg["Subject"])))
        assert subject == "Profile Upload " + sender, subject
        display, addr = email.utils.parseaddr(msg["From"])
        display = str(email.header.make_header(email.header.decode_header(display)))
        assert (display, addr) == email.utils.parseaddr(sender), (display, addr)
        assert msg["X-Unsent"] == "1"
        assert email.utils.parsedate_to_datetime(msg["Date"]) is not None
        parts = msg.get_payload()
        assert len(parts) == 2, len(parts)
        text, attachment = parts
        assert text.get_content_type() == "text/plain" and text.get_content_charset() == "utf-8"
        got = text.get_payload(decode=True).decode("utf-8")
        assert got.replace("\r\n", "\n").rstrip("\n") == body.replace("\r\n", "\n"), repr(got)
        assert attachment.get_filename() == name, attachment.get_filename()
        assert attachment.get_payload(decode=True) == data
        lines = [l for l in attachment.get_payload().splitlines() if l]
        assert len(lines) == 23 and all(len(l) == 60 for l in lines[:-1]), [len(l) for l in lines]
        # Non-ASCII header texts go as encoded words: the headers stay 7-bit.
        assert head.isascii(), head
print("ok")
