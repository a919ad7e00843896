# After the second signal: each line on standard error names a copy that is
# there and whole (the window's text: "#" typed before the file's own), and
# each copy there is named; some were made, not all.
import glob
import re
import sys

lines = open("../rescue.log", "rb").read().decode("utf-8", "replace").splitlines()
named = {}
for line in lines:
    m = re.fullmatch(r"zavro-python: unsaved changes of (f\d\d\.py) written to (f\d\d\.py\.save)", line)
    if not m:
        sys.exit(f"a line that names no copy: {line!r}")
    named[m.group(2)] = m.group(1)
copies = set(glob.glob("*.save"))
if copies != set(named):
    sys.exit(f"copies there: {sorted(copies)}; copies named: {sorted(named)}")
for copy, file in named.items():
    if open(copy, "rb").read() != b"#" + open(file, "rb").read():
        sys.exit(f"{copy} is not the whole text of {file}'s window")
if not 0 < len(copies) < 30:
    sys.exit(f"{len(copies)} of 30 copies made: the second signal did not land amid the rescue")
