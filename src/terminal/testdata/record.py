#!/usr/bin/env python3
"""Records what a program writes to an 80x24 xterm-256color terminal.

    record.py OUT.bin [--keys KEYS]... -- PROGRAM ARGS...

Each --keys is typed after the output has been quiet for a moment, in order;
escapes such as \\r and \\x1b are understood. The fixtures of the terminal
conformance test were made with it.
"""
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time


def main():
    out = sys.argv[1]
    args = sys.argv[2:]
    keys = []
    while args and args[0] == "--keys":
        keys.append(args[1].encode().decode("unicode_escape").encode("latin-1"))
        args = args[2:]
    assert args[0] == "--"
    argv = args[1:]
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.environ["COLUMNS"] = "80"
        os.environ["LINES"] = "24"
        os.execvp(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    data = bytearray()
    deadline = time.time() + 30
    while time.time() < deadline:
        r, _, _ = select.select([fd], [], [], 0.7)
        if r:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
        elif keys:
            os.write(fd, keys.pop(0))
        else:
            try:
                if os.waitpid(pid, os.WNOHANG)[0]:
                    pass
            except ChildProcessError:
                break
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass
    with open(out, "wb") as f:
        f.write(data)


main()
