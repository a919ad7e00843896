# Another program that writes a file the moment the editor begins to write
# over it in place: it waits until the file's first byte is the one the new
# text begins with, then cuts the file to nothing, cuts it to half, or
# appends a line, while the editor's copy runs.
#
#   outside.py FILE HOW NEW AFTER
#
# NEW holds the text being saved; AFTER is made to hold what FILE would
# hold had the write come only once that text was all in (the one other
# whole version a window may then show).
import os
import sys
import time

path, how, new, after = sys.argv[1:5]
with open(new, "rb") as f:
    text = f.read()
fd = os.open(path, os.O_RDONLY)
deadline = time.monotonic() + 120
while os.pread(fd, 1, 0) != text[:1]:
    if time.monotonic() > deadline:
        sys.exit("the editor never began to write " + path)
if how == "truncate":
    os.truncate(path, 0)
    left = b""
elif how == "half":
    os.truncate(path, os.fstat(fd).st_size // 2)
    left = text[: len(text) // 2]
else:
    with open(path, "ab") as f:
        f.write(b"APPENDED = 1\n")
    left = text + b"APPENDED = 1\n"
with open(after, "wb") as f:
    f.write(left)
