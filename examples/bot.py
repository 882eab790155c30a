#!/usr/bin/env python3
"""Other players for the example game: connects to the broadcast game server and walks a few
named players back and forth, sending their moves as the game's Move frames (id 1003); prints
the moves of everyone else it hears ("bot: saw NAME at X, Y"). Bounded by --seconds.

    python3 examples/bot.py --port PORT [--seconds 30] [--names Bram,Cyra] [--interval 0.1]
"""
import argparse
import socket
import struct
import sys
import time

MSG_MOVE = 1003


def varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        out.append(b | (0x80 if n else 0))
        if not n:
            return bytes(out)


def encode_move(name, x, y):
    raw = name.encode("utf-8")
    content = b"\x0a" + varint(len(raw)) + raw + b"\x10" + varint(x) + b"\x18" + varint(y)
    return struct.pack(">III", 12 + len(content), MSG_MOVE, 0) + content


def decode_move(content):
    fields, i = {}, 0
    while i < len(content):
        key = content[i]
        i += 1
        number, kind = key >> 3, key & 7
        value, shift = 0, 0
        while True:
            b = content[i]
            i += 1
            value |= (b & 0x7F) << shift
            shift += 7
            if not b & 0x80:
                break
        if kind == 2:
            fields[number] = content[i:i + value].decode("utf-8", "replace")
            i += value
        elif kind == 0:
            fields[number] = value
        else:
            return None
    return fields.get(1), fields.get(2), fields.get(3)


class Bot:
    """One connection carrying every bot player; frames it reads are kept in `heard`."""

    def __init__(self, port, names, timeout=5.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.sock.setblocking(False)
        self.names = names
        self.buffer = b""
        self.heard = []
        self.step = 0

    def walk(self):
        """The next position of every bot player: a walk along the town's path."""
        self.step += 1
        for i, name in enumerate(self.names):
            x = 80 + (self.step * 7 + i * 200) % 480
            y = 470 + i * 40
            self.sock.sendall(encode_move(name, x, y))

    def read(self):
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return False
                self.buffer += chunk
        except BlockingIOError:
            pass
        while len(self.buffer) >= 12:
            length, msg_id, _ = struct.unpack(">III", self.buffer[:12])
            if length < 12 or len(self.buffer) < length:
                break
            content, self.buffer = self.buffer[12:length], self.buffer[length:]
            if msg_id == MSG_MOVE:
                move = decode_move(content)
                if move and move[0] not in self.names:
                    self.heard.append(move)
        return True

    def close(self):
        self.sock.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--names", default="Bram,Cyra")
    ap.add_argument("--interval", type=float, default=0.1)
    a = ap.parse_args()
    bot = Bot(a.port, [n for n in a.names.split(",") if n])
    end = time.monotonic() + a.seconds
    shown = 0
    while time.monotonic() < end:
        bot.walk()
        if not bot.read():
            break
        for name, x, y in bot.heard[shown:]:
            print("bot: saw %s at %s, %s" % (name, x, y), flush=True)
        shown = len(bot.heard)
        time.sleep(a.interval)
    bot.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
