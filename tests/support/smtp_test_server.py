#!/usr/bin/python3
"""A real SMTP server on loopback for the mail tests, built on aiosmtpd.

    smtp_test_server.py --outdir DIR [--mode MODE]... [--delay SECONDS]

Prints "PORT <n>" on its first stdout line once it listens on 127.0.0.1, and runs until its
standard input closes (or SIGTERM).

What it stores in DIR, numbered in arrival order from 1:
    msg-N.eml    the content of every accepted message, dot-stuffing removed
    msg-N.json   {"mail_from": ..., "rcpt_tos": [...]} of that message
    conn-N.raw   every byte a client sent on connection N, as it came off the wire
    conn-N.log   the command lines of connection N (no message lines)

Recipients are answered by their local part, so one server serves every recipient case:
    bad...    550 (refused)        fwd...   251 (accepted, forwarded)
    maybe...  252 (not accepted)   else     250

Modes (any number):
    multigreet   greeting in two lines: "220-..." then "220 ..."
    greet554     greeting "554 ..." (the client is expected to close)
    helo3        HELO answered in three lines, two "250-" and one "250 "
    helo-nodigits HELO answered "OK, hello" (no reply code at all)
    helo-long    HELO answered with one line of 6000 characters after "250 "
    refuse-mail  MAIL FROM answered 550
    refuse-data  DATA answered 554
    slow         every reply waits --delay seconds (default 0.3)
    drop-in-data the connection is closed after 2000 bytes of message data
    no-ehlo      EHLO answered 502 (HELO still works)
    auth         offers AUTH PLAIN LOGIN; accepts user "tester" with password "s3cret"
    quit-stay    QUIT answered 221 without closing: the client has to close
    drop-at-helo the connection is closed when HELO or EHLO arrives, without a reply
    starttls     offers STARTTLS with --cert/--key; with auth, AUTH only after STARTTLS
    tls          TLS from the first byte with --cert/--key (implicit TLS)
    silent-after-rcpt  the first RCPT TO and everything after it gets no reply
    pipelining   adds PIPELINING to the EHLO reply
    rcpt452=N    the N-th RCPT TO the server gets (counted over all connections, from 1) is
                 answered "452 4.5.3 Too many recipients"; several numbers: rcpt452=3,9
    rcpt550=N    the same with "550 5.1.1 Mailbox unavailable"
    full452=N    the same with "452 4.2.2 Mailbox full" (a refusal of that one recipient, not a
                 recipient limit)
    rcpt450=N    the same with "450 4.2.1 Mailbox busy, try again later"
    rcpt451=N    the same with "451 4.3.0 Local error, try again later"
    greet421=K   the first K connections are greeted "421 ..." and closed
    drop-at-dot=N  the N-th message's final "." gets no reply: the connection is closed and
                 the message is not kept
    hold-at-dot=N  the N-th message is kept, but its final "." never gets a reply
    no-greeting  connections are accepted but never greeted
    starttls-extra  the 220 to STARTTLS comes with a further reply line in the same write,
                 before any TLS: a client must not read it as the server's

With TLS every server name a client asks for (SNI) is appended to sni.log, one per line
("-" for a handshake without one).

Each connection also leaves conn-N.times, lines "start T", "quit T" and "end T" with the
time.time() when it started, when QUIT arrived and when it ended.
"""

import argparse
import asyncio
import json
import os
import signal
import ssl
import sys
import threading
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class State:
    conn = 0
    msg = 0
    rcpt = 0
    dots = 0


def numbers(args, name):
    """The numbers of the modes "name=N[,M...]"."""
    out = set()
    for mode in args.mode:
        if mode.startswith(name + "="):
            out.update(int(x) for x in mode.split("=", 1)[1].split(",") if x)
    return out


def next_number(kind):
    value = getattr(State, kind) + 1
    setattr(State, kind, value)
    return value


class Handler:
    def __init__(self, args):
        self.args = args

    async def handle_HELO(self, server, session, envelope, hostname):
        session.host_name = hostname
        if "helo3" in self.args.mode:
            return "250-test.local greets " + hostname + "\r\n250-SIZE 1000000\r\n250 HELP"
        if "helo-nodigits" in self.args.mode:
            return "OK, hello"
        if "helo-long" in self.args.mode:
            return "250 " + "x" * 6000
        return "250 test.local"

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if "pipelining" in self.args.mode:
            responses.insert(len(responses) - 1, "250-PIPELINING")
        return responses

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if "refuse-mail" in self.args.mode:
            return "550 5.7.1 Sender refused"
        envelope.mail_from = address
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        n = next_number("rcpt")
        if n in numbers(self.args, "rcpt452"):
            return "452 4.5.3 Too many recipients"
        if n in numbers(self.args, "rcpt550"):
            return "550 5.1.1 Mailbox unavailable"
        if n in numbers(self.args, "full452"):
            return "452 4.2.2 Mailbox full"
        if n in numbers(self.args, "rcpt450"):
            return "450 4.2.1 Mailbox busy, try again later"
        if n in numbers(self.args, "rcpt451"):
            return "451 4.3.0 Local error, try again later"
        local = address.split("@", 1)[0].lower()
        if local.startswith("bad"):
            return "550 5.1.1 No such user"
        if local.startswith("maybe"):
            return "252 Cannot verify user"
        envelope.rcpt_tos.append(address)
        if local.startswith("fwd"):
            return "251 User not local; will forward"
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        dot = next_number("dots")
        if dot in numbers(self.args, "drop-at-dot"):
            server.transport.close()
            await asyncio.sleep(3600)
            return "451 never sent"
        n = next_number("msg")
        base = os.path.join(self.args.outdir, "msg-%d" % n)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".json", "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos}, f)
        if dot in numbers(self.args, "hold-at-dot"):
            await asyncio.sleep(3600)
        return "250 OK queued as %d" % n


class TestSMTP(SMTP):
    # Lines of 1023 characters, dot-stuffed, must still arrive whole.
    line_length_limit = 8192
    command_size_limit = 8192

    def __init__(self, handler, args, **kw):
        self.args = args
        self._greeted = False
        self._conn = next_number("conn")
        self._raw = open(os.path.join(args.outdir, "conn-%d.raw" % self._conn), "ab", buffering=0)
        self._log = open(os.path.join(args.outdir, "conn-%d.log" % self._conn), "a", buffering=1)
        super().__init__(handler, **kw)

    def connection_made(self, transport):
        self._times = open(os.path.join(self.args.outdir, "conn-%d.times" % self._conn), "a",
                           buffering=1)
        self._times.write("start %.6f\n" % time.time())
        super().connection_made(transport)

    def data_received(self, data):
        self._raw.write(data)
        super().data_received(data)

    def connection_lost(self, exc):
        self._times.write("end %.6f\n" % time.time())
        self._times.close()
        self._raw.close()
        self._log.close()
        super().connection_lost(exc)

    async def push(self, status):
        if not self._greeted:
            self._greeted = True
            if "no-greeting" in self.args.mode:
                await asyncio.sleep(3600)
                return
            if "greet554" in self.args.mode:
                status = "554 test.local no service here"
            elif self._conn <= max(numbers(self.args, "greet421") or {0}):
                status = "421 4.3.2 test.local busy, try again later"
                await super().push(status)
                self.transport.close()
                return
            elif "multigreet" in self.args.mode:
                status = "220-test.local first greeting line\r\n220 test.local ready"
            else:
                status = "220 test.local ready"
        if "starttls-extra" in self.args.mode and status.startswith("220 Ready to start TLS"):
            status += "\r\n250 test.local injected before TLS"
        if "slow" in self.args.mode:
            await asyncio.sleep(self.args.delay)
        await super().push(status)

    def _record(self, verb, arg):
        if not self._log.closed:
            self._log.write((verb + (" " + arg if arg else "")).rstrip() + "\n")

    async def smtp_HELO(self, arg):
        self._record("HELO", arg)
        if "drop-at-helo" in self.args.mode:
            self.transport.close()
            return
        await super().smtp_HELO(arg)

    async def smtp_EHLO(self, arg):
        self._record("EHLO", arg)
        if "drop-at-helo" in self.args.mode:
            self.transport.close()
            return
        if "no-ehlo" in self.args.mode:
            await self.push("502 5.5.1 EHLO not implemented")
            return
        await super().smtp_EHLO(arg)

    async def smtp_MAIL(self, arg):
        self._record("MAIL", arg)
        await super().smtp_MAIL(arg)

    async def smtp_RCPT(self, arg):
        self._record("RCPT", arg)
        if "silent-after-rcpt" in self.args.mode:
            await asyncio.sleep(3600)
            return
        await super().smtp_RCPT(arg)

    async def smtp_STARTTLS(self, arg):
        self._record("STARTTLS", arg)
        await super().smtp_STARTTLS(arg)

    async def smtp_AUTH(self, arg):
        self._record("AUTH", (arg or "").split(" ")[0])
        await super().smtp_AUTH(arg)

    async def smtp_RSET(self, arg):
        self._record("RSET", arg)
        await super().smtp_RSET(arg)

    async def smtp_QUIT(self, arg):
        self._record("QUIT", arg)
        self._times.write("quit %.6f\n" % time.time())
        if "quit-stay" in self.args.mode:
            await self.push("221 Bye")
            return
        await super().smtp_QUIT(arg)

    async def smtp_DATA(self, arg):
        self._record("DATA", arg)
        if "refuse-data" in self.args.mode:
            await self.push("554 5.7.1 Message refused")
            return
        if "drop-in-data" in self.args.mode:
            await self.push("354 End data with <CR><LF>.<CR><LF>")
            got = 0
            while got < 2000:
                chunk = await self._reader.read(2000 - got)
                if not chunk:
                    break
                got += len(chunk)
            self.transport.close()
            return
        await super().smtp_DATA(arg)


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and \
        auth_data.login == b"tester" and auth_data.password == b"s3cret"
    return AuthResult(success=ok, handled=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--outdir", required=True)
    parser.add_argument("--mode", action="append", default=[])
    parser.add_argument("--delay", type=float, default=0.3)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    os.makedirs(args.outdir, exist_ok=True)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    handler = Handler(args)
    auth = "auth" in args.mode
    context = None
    if "starttls" in args.mode or "tls" in args.mode:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

        def record_sni(ssl_object, server_name, ssl_context):
            with open(os.path.join(args.outdir, "sni.log"), "a") as f:
                f.write((server_name or "-") + "\n")
            return None

        context.sni_callback = record_sni

    def factory():
        kw = dict(hostname="test.local", loop=loop, data_size_limit=None)
        if "starttls" in args.mode:
            kw.update(tls_context=context, require_starttls=False)
        if auth:
            # aiosmtpd does not count implicit TLS as TLS; over STARTTLS it must have it.
            kw.update(authenticator=authenticator, auth_require_tls="starttls" in args.mode,
                      auth_exclude_mechanism=["CRAM-MD5"])
        return TestSMTP(handler, args, **kw)

    server = loop.run_until_complete(loop.create_server(
        factory, "127.0.0.1", 0, ssl=context if "tls" in args.mode else None))
    port = server.sockets[0].getsockname()[1]
    print("PORT %d" % port, flush=True)

    def stdin_watch():
        try:
            sys.stdin.read()
        finally:
            loop.call_soon_threadsafe(loop.stop)

    threading.Thread(target=stdin_watch, daemon=True).start()
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    main()
