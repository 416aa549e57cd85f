#!/usr/bin/python3
"""A local SMTP server for tests: prints "port N" once it listens on 127.0.0.1, then one JSON
line per received mail with the envelope, the decoded From, To and Subject, and the text."""
import asyncio
import email
import email.policy
import json

from aiosmtpd.smtp import SMTP


class Sink:
    async def handle_DATA(self, server, session, envelope):
        msg = email.message_from_bytes(envelope.original_content or envelope.content, policy=email.policy.default)
        print(json.dumps({
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "from": str(msg["From"]),
            "to": str(msg["To"]),
            "subject": str(msg["Subject"]),
            "content_type": msg.get_content_type(),
            "charset": msg.get_content_charset(),
            "has_date": msg["Date"] is not None,
            "has_message_id": msg["Message-ID"] is not None,
            # Line ends as a mail program shows them.
            "body": msg.get_content().replace("\r\n", "\n"),
        }, ensure_ascii=False), flush=True)
        return "250 OK"


async def main():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(Sink(), enable_SMTPUTF8=True), "127.0.0.1", 0)
    print("port %d" % server.sockets[0].getsockname()[1], flush=True)
    # Runs until the test ends it.
    await asyncio.Event().wait()


asyncio.run(main())
