# Another program that writes a file while the editor copies a new text
# over it in place, at a chosen moment of that copy: once the save is
# writing it slows the editor down (its threads put on one processor that
# busy loops share), waits until the copy has come SHARE percent of the way,
# then cuts the file to nothing, cuts it to half or appends a line, and lets
# the editor have its processors again. Slowed twenty times, a copy that
# takes a few hundredths of a second lasts long enough for the write to land
# where it is meant to, on a busy machine too.
#
#   outside.py FILE HOW SHARE NEW AFTER MARK
#
# NEW holds the text being saved; AFTER is made to hold what FILE would
# hold had the write come only once that text was all in (the one other
# whole version a window may then show). MARK.ready is made once it
# watches, and MARK last, once the write is done, saying where the copy
# stood. What went wrong goes to stderr.
import os
import signal
import sys
import time

path, how, share, new, after, mark = sys.argv[1:7]
pid = int(os.environ["E2E_PID"])
with open(new, "rb") as f:
    text = f.read()
deadline = time.monotonic() + 120
WINDOW = 64
LOOPS = 19


def bounded(what):
    if time.monotonic() > deadline:
        sys.exit(f"{what} ({path})")


def written():
    # The bytes the editor has written so far.
    with open(f"/proc/{pid}/io") as f:
        for line in f:
            if line.startswith("wchar:"):
                return int(line.split()[1])
    return 0


def place(cpus):
    # Every thread of the editor; threads it makes later follow theirs.
    for t in os.listdir(f"/proc/{pid}/task"):
        try:
            os.sched_setaffinity(int(t), cpus)
        except OSError:
            pass


# The busy loops on the editor's slow processor, this program on the others;
# a loop ends with this program, however it ends.
theirs = os.sched_getaffinity(pid)
mine = os.sched_getaffinity(0)
slow = {max(mine)}
if len(mine) > 1:
    os.sched_setaffinity(0, mine - slow)
loops = []
me = os.getpid()
for _ in range(LOOPS):
    child = os.fork()
    if child == 0:
        # A session of its own: where the processor is shared out between
        # sessions first, the editor's share is then one in LOOPS + 1 too.
        os.setsid()
        os.sched_setaffinity(0, slow)
        while os.getppid() == me and time.monotonic() < deadline:
            pass
        os._exit(0)
    loops.append(child)
# The slowed copy still runs at full speed in each turn it gets: this
# program looks at it before other programs, where it may.
try:
    os.setpriority(os.PRIO_PROCESS, 0, -20)
except OSError:
    pass
fd = os.open(path, os.O_RDONLY)


def copied_past(at):
    # The copy has come past `at`: the file holds the new text there (the
    # old text, one byte behind it, differs at every place).
    at = min(at, len(text) - WINDOW)
    return os.pread(fd, WINDOW, at) == text[at : at + WINDOW]


def write(before):
    while written() < before + (1 << 20):
        bounded("the editor never began to save")
    place(slow)
    target = len(text) * int(share) // 100
    while not copied_past(target):
        bounded("the copy never came so far")
    ended = copied_past(len(text))
    if how == "truncate":
        os.truncate(path, 0)
        left = b""
    elif how == "half":
        cut = os.fstat(fd).st_size // 2
        os.truncate(path, cut)
        left = text[:cut]
    else:
        with open(path, "ab") as f:
            f.write(b"APPENDED = 1\n")
        left = text + b"APPENDED = 1\n"
    with open(after, "wb") as f:
        f.write(left)
    with open(mark, "w") as f:
        f.write(f"{how}: the copy past {share}% of the file{', and ended' if ended else ''}\n")


# Ready: the save may begin.
before = written()
with open(mark + ".ready", "w"):
    pass
try:
    write(before)
finally:
    for child in loops:
        os.kill(child, signal.SIGKILL)
        os.waitpid(child, 0)
    place(theirs)
