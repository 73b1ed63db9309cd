#!/usr/bin/python3
"""Parses a message as a mail reader would, with Python's email package, and prints JSON.

    parse_mail.py FILE.eml

Output:
    headers      [[name, raw value], ...] in order, folding kept; Latin-1 text of the bytes
    decoded      {name: value} with RFC 2047 words decoded (the last of a repeated name)
    multipart    true for a multipart message
    boundary     the boundary parameter (multipart)
    preamble     the text before the first delimiter (multipart)
    parts        one object per MIME leaf: content_type, charset, cte, filename, payload
                 (Base64 of the decoded bytes), text (the decoded text of a text part)
    defects      the parser's complaints, as class names
"""

import base64
import email
import email.policy
import json
import sys


def leaf(part):
    payload = part.get_payload(decode=True) or b""
    charset = part.get_content_charset()
    out = {
        "content_type": part.get_content_type(),
        "charset": charset,
        "cte": part.get("Content-Transfer-Encoding"),
        "filename": part.get_filename(),
        "payload": base64.b64encode(payload).decode("ascii"),
        "headers": [[k, str(v)] for k, v in part.items()],
    }
    if part.get_content_maintype() == "text":
        codec = charset or "us-ascii"
        if codec in ("iso-8859-1", "latin-1", "latin1"):
            codec = "cp1252"  # what mail readers do with that label
        out["text"] = payload.decode(codec, errors="replace")
    return out


def raw_headers(data):
    """The header lines as they are in the bytes: folding kept, Latin-1 text of each byte."""
    block = data.split(b"\r\n\r\n", 1)[0].decode("latin-1")
    out = []
    for line in block.split("\r\n"):
        if line[:1] in (" ", "\t") and out:
            out[-1][1] += "\r\n" + line
        else:
            name, _, value = line.partition(":")
            out.append([name, value[1:] if value.startswith(" ") else value])
    return out


def main():
    data = open(sys.argv[1], "rb").read()
    raw = email.message_from_bytes(data, policy=email.policy.compat32)
    nice = email.message_from_bytes(data, policy=email.policy.default)
    result = {
        "headers": raw_headers(data),
        "decoded": {k: str(v) for k, v in nice.items()},
        "multipart": raw.is_multipart(),
        "boundary": raw.get_boundary(),
        "preamble": raw.preamble,
        "parts": [leaf(p) for p in nice.walk() if not p.is_multipart()],
        "defects": [type(d).__name__ for p in nice.walk() for d in p.defects],
    }
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
