#!/usr/bin/env python3
"""A minimal WebSocket client (Python standard library only) for trying WsRelay by hand.

Sends each line of standard input as one text message and prints the reply before sending the
next line; at the end of the input it closes the connection with a close frame. Usage:
python3 examples/ws_client.py [ws://127.0.0.1:7321/] < requests.jsonl

It sends the lines as they stand and never acts on a reply. A client that must (use the handle
that Zel_Open answered, or reopen the key when a call answers -268435448 because the key no
longer knows the link's channel: Zel_Close, Zel_Enum, Zel_Open, Zel_VerifyPIN, then the call
again; or -268435454 when the handle's link was reclaimed, after 64 links were open and its
handle went longest without a call: Zel_Enum, Zel_Open, Zel_VerifyPIN) is a program of its
own; examples/web_session.js is one. By hand, send those calls as
new lines, with the handle that the new Zel_Open answered.
"""
import base64
import os
import socket
import struct
import sys
from urllib.parse import urlparse


class Closed(Exception):
    """WsRelay closed the connection (a close frame, or the socket ended)."""


def connect(url):
    parts = urlparse(url)
    sock = socket.create_connection((parts.hostname, parts.port or 80), timeout=30)
    key = base64.b64encode(os.urandom(16)).decode()
    request = (f"GET {parts.path or '/'} HTTP/1.1\r\nHost: {parts.hostname}:{parts.port}\r\n"
               "Upgrade: websocket\r\nConnection: Upgrade\r\n"
               f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
    sock.sendall(request.encode())
    response = b""
    while b"\r\n\r\n" not in response:
        chunk = sock.recv(4096)
        if not chunk:
            raise ConnectionError("connection closed during the handshake")
        response += chunk
    if not response.startswith(b"HTTP/1.1 101"):
        raise ConnectionError(response.split(b"\r\n")[0].decode(errors="replace"))
    return sock


def send_frame(sock, opcode, payload):
    mask = os.urandom(4)
    header = bytes([0x80 | opcode])
    if len(payload) < 126:
        header += bytes([0x80 | len(payload)])
    elif len(payload) < 65536:
        header += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
    else:
        header += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
    masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    sock.sendall(header + mask + masked)


def send_text(sock, text):
    send_frame(sock, 0x1, text.encode())


def recv_exact(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise Closed("the connection ended without a close frame")
        data += chunk
    return data


def receive_frame(sock):
    first, second = recv_exact(sock, 2)
    length = second & 0x7F
    if length == 126:
        length = struct.unpack(">H", recv_exact(sock, 2))[0]
    elif length == 127:
        length = struct.unpack(">Q", recv_exact(sock, 8))[0]
    return first & 0x0F, recv_exact(sock, length)


def close_reason(payload):
    if len(payload) < 2:
        return "no code"
    code = struct.unpack(">H", payload[:2])[0]
    reason = payload[2:].decode(errors="replace")
    return f"code {code}" + (f", {reason}" if reason else "")


def receive_text(sock):
    """The next data message; pings are answered, a close frame ends the session."""
    while True:
        opcode, payload = receive_frame(sock)
        if opcode in (0x1, 0x2):
            return payload.decode(errors="replace")
        if opcode == 0x9:
            send_frame(sock, 0xA, payload)
        elif opcode == 0x8:
            send_frame(sock, 0x8, payload[:2])
            raise Closed("WsRelay closed the connection (" + close_reason(payload) + ")")


def close(sock):
    """The closing handshake: our close frame, then WsRelay's, then the socket."""
    try:
        send_frame(sock, 0x8, struct.pack(">H", 1000))
        while receive_frame(sock)[0] != 0x8:
            pass
    except (OSError, Closed):
        pass
    sock.close()


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    url = sys.argv[1] if len(sys.argv) > 1 else "ws://127.0.0.1:7321/"
    parts = urlparse(url)
    where = f"{parts.hostname}:{parts.port or 80}"
    try:
        sock = connect(url)
    except ConnectionRefusedError:
        print(f"no WsRelay on {where} (start it with: bash scripts/run)", file=sys.stderr)
        return 1
    except (OSError, ConnectionError) as e:
        print(f"cannot connect to WsRelay on {where}: {e}", file=sys.stderr)
        return 1
    try:
        for line in sys.stdin:
            line = line.strip()
            if line:
                send_text(sock, line)
                print(receive_text(sock), flush=True)
    except Closed as e:
        print(e, file=sys.stderr)
        sock.close()
        return 1
    except OSError as e:
        print(f"connection to WsRelay on {where} failed: {e}", file=sys.stderr)
        sock.close()
        return 1
    close(sock)
    return 0


if __name__ == "__main__":
    sys.exit(main())
