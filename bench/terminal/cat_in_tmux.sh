#!/usr/bin/env bash
# End to end: cat of a 100 MB coloured log in a terminal window of the
# editor, itself running in a tmux pane of 200x50, against the same cat
# straight in a tmux pane of that size. Each is timed inside its shell from
# the command to the prompt's return (cat has written everything and the
# terminal has taken it). The editor's CPU time over the same stretch shows
# what a program flooding its terminal costs it.
#
#   cat_in_tmux.sh BINARY [MEGABYTES]
set -euo pipefail

bin=$(realpath "$1")
mb=${2:-100}
work=$(mktemp -d)
sock="zavro-bench-$$"
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A coloured log: timestamps, levels in colour, a highlighted word.
python3 - "$work/log" "$mb" <<'EOF'
import sys
path, mb = sys.argv[1], int(sys.argv[2])
levels = [("32", "INFO "), ("33", "WARN "), ("31", "ERROR"), ("36", "DEBUG")]
lines = []
for n in range(20000):
    c, name = levels[n % 4]
    lines.append(f"\x1b[2m2026-12-15 21:{n % 60:02d}:{n % 59:02d}.{n % 1000:03d}\x1b[0m "
                 f"\x1b[1;{c}m{name}\x1b[0m worker-{n % 17} handled request \x1b[4;35m#{n}\x1b[0m "
                 f"in {n % 997} ms from 10.0.{n % 255}.{n % 253}\n")
block = "".join(lines).encode()
with open(path, "wb") as f:
    written = 0
    while written < mb << 20:
        f.write(block)
        written += len(block)
EOF

# The command both shells run: the time cat took, in milliseconds, printed
# under a marker that the typed command line does not show.
cmd="t0=\$(date +%s%N); cat $work/log; t1=\$(date +%s%N); echo \"RES\"\"ULT \$(( (t1 - t0) / 1000000 )) ms\""

screen() { tmux -L "$sock" capture-pane -p -t "$1" 2>/dev/null; }
until_shows() {
  local deadline=$((SECONDS + 600))
  while ((SECONDS < deadline)); do
    if screen "$1" | grep -qE -- "$2"; then return 0; fi
    sleep 0.05
  done
  echo "timed out waiting for $2 in $1" >&2
  screen "$1" >&2
  return 1
}
result() { screen "$1" | grep -oE 'RESULT [0-9]+ ms' | tail -1 | grep -oE '[0-9]+'; }
cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

tmux -L "$sock" -f /dev/null new-session -d -s plain -x 200 -y 50 "env -i PATH=\"\$PATH\" TERM=xterm-256color PS1='$ ' /bin/sh"
tmux -L "$sock" new-session -d -s editor -x 200 -y 50 \
  "cd $work && exec env -i PATH=\"\$PATH\" TERM=xterm-256color HOME=$work XDG_CONFIG_HOME=$work SHELL=/bin/sh PS1='$ ' LANG=C.UTF-8 $bin -no-lsp"

until_shows plain '^\$'
tmux -L "$sock" send-keys -t plain -l -- "$cmd"
tmux -L "$sock" send-keys -t plain Enter
until_shows plain 'RESULT [0-9]+ ms'
plain=$(result plain)

until_shows editor 'F10 Menu'
tmux -L "$sock" send-keys -t editor F8
until_shows editor '═ sh ═'
pid=$(tmux -L "$sock" display-message -p -t editor '#{pane_pid}')
ticks=$(getconf CLK_TCK)
before=$(cpu "$pid")
tmux -L "$sock" send-keys -t editor -l -- "$cmd"
tmux -L "$sock" send-keys -t editor Enter
until_shows editor 'RESULT [0-9]+ ms'
after=$(cpu "$pid")
editor=$(result editor)

cpu_ms=$(((after - before) * 1000 / ticks))
echo "cat of $mb MB coloured log, 200x50 tmux pane:"
echo "  straight in tmux:               $plain ms"
echo "  in the editor's terminal window: $editor ms"
echo "  the editor's CPU meanwhile:      $cpu_ms ms ($((cpu_ms * 100 / (editor > 0 ? editor : 1)))% of one core)"
