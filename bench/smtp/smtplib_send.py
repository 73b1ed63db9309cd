#!/usr/bin/python3
"""The reference sender of the SMTP benchmark: Python's smtplib sends a saved message.

    smtplib_send.py PORT MESSAGE.eml ENVELOPE.env [CAFILE]

Reads the message and its envelope (sender line, then one recipient per line) once, then for
every line "go" on standard input connects, says HELO, sends the message, quits and prints the
milliseconds that took. Ends at the end of its input. With CAFILE it says EHLO, STARTTLS
(verifying the server against CAFILE) and EHLO again instead of HELO.
"""

import smtplib
import ssl
import sys
import time


def main():
    port = int(sys.argv[1])
    message = open(sys.argv[2], "rb").read()
    envelope = open(sys.argv[3]).read().split("\n")
    sender, rcpts = envelope[0], [r for r in envelope[1:] if r]
    context = ssl.create_default_context(cafile=sys.argv[4]) if len(sys.argv) > 4 else None
    for line in sys.stdin:
        if line.strip() != "go":
            continue
        start = time.perf_counter()
        s = smtplib.SMTP("127.0.0.1", port)
        if context:
            s.ehlo("Rimelko")
            s.starttls(context=context)
            s.ehlo("Rimelko")
        else:
            s.helo("Rimelko")
        s.sendmail(sender, rcpts, message)
        s.quit()
        print("%.3f" % ((time.perf_counter() - start) * 1000.0), flush=True)


if __name__ == "__main__":
    main()
