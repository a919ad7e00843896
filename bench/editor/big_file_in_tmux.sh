#!/usr/bin/env bash
# End to end: a generated Python file of 100 MB, opened and searched in the
# editor and in vim, each in a tmux pane of 200x60, as a person would.
#
#   open:   from the Enter that starts the program on the file, typed at a
#           shell prompt in the pane, until the screen shows the file's
#           first lines;
#   search: with the file open and the cursor at the top, a forward search
#           for a name that occurs on one line only, nine tenths of the way
#           down: from the Enter that runs it (the Find dialog's in the
#           editor, `/NAME` in vim) until the screen shows that line;
#   save:   the file with one character typed at its start, from the key
#           that saves it (F2 in the editor, `:w` Enter in vim with its
#           fsync on; the editor always syncs) until the program says it
#           has; with the resident memory before and the peak during it.
#           The same for 100 MB of Chinese text, with the memory it holds.
#
# Each program is started afresh for every run (a private HOME, vim without
# vimrc, viminfo or plugins, the editor without a language server); the
# figures are the medians of RUNS runs (3 unless set). It only measures and
# prints; it fails only when a figure could not be taken at all.
#
#   big_file_in_tmux.sh BINARY [MEGABYTES]   (LONG_MB=0 skips the long line)
set -euo pipefail

bin=$(realpath "$1")
mb=${2:-100}
runs=${RUNS:-3}
long_mb=${LONG_MB:-50}
vim=/usr/bin/vim
# Only a bound for a hung program, never a measure of speed.
limit=300
work=$(mktemp -d)
sock="zavro-bench-big-$$"
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/project"
file="$work/project/big.py"
# Letters, digits and underscores only: vim's / and the editor's Find both
# take it as plain text.
needle=UNIQUE_MARKER_4f1c9e
# The rest of the marker line: what proves the line itself is on screen, not
# only the needle typed into vim's command line or the Find dialog.
shown="the one line the search must reach"
first="# Widgets for the big-file benchmark: plausible Python, many times over."

# Plausible Python in the manner of the buffer benchmark's: classes, methods,
# comments, docstrings, blank lines, a few non-ASCII strings; the marker line
# between two classes once nine tenths of the bytes are written. Prints the
# marker's line number.
marker_line=$(python3 - "$file" "$mb" "$needle" "$shown" "$first" <<'EOF'
import random, sys
path, mb, needle, shown, first = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
target = mb * 1000 * 1000
rng = random.Random(42)
names = ["value", "result", "items", "config", "handler", "index", "buffer", "payload", "count"]
def name():
    return names[rng.randrange(9)] + str(rng.randrange(100))
header = first + '\n"""Widgets that keep their values in step."""\n\nimport os\nimport sys\n'
written, lines, cls, marker = 0, 0, 0, 0
with open(path, "wb") as f:
    f.write(header.encode())
    written, lines = len(header.encode()), header.count("\n")
    while written < target:
        parts = []
        size = 0
        while size < min(1 << 20, target - written):
            if not marker and written + size >= target * 9 // 10:
                text = "".join(parts)
                marker = lines + text.count("\n") + 3
                s = f"\n\n{needle} = {cls}  # {shown}\n"
                parts.append(s)
                size += len(s)
            p = [f"\n\nclass Widget{cls}(Base):\n",
                 f'    """A widget that keeps {name()} and {name()} in step."""\n\n']
            cls += 1
            for m in range(4):
                a, b = name(), name()
                p.append(f"    def method_{m}(self, {a}, {b}=None):\n")
                p.append(f"        # Compute the {name()} from the inputs.\n")
                p.append(f"        if {b} is None:\n")
                p.append(f"            {b} = self.{name()}\n")
                p.append(f"        for {name()} in range(len({a})):\n")
                p.append(f"            self._total += {a}[0] * {rng.randrange(1000)}\n")
                if rng.randrange(8) == 0:
                    p.append(f'        label = "caf\u00e9 \u2192 {name()}"\n')
                p.append(f'        return {{"{a}": {a}, "{b}": {b}}}\n\n')
            s = "".join(p)
            parts.append(s)
            size += len(s)
        chunk = "".join(parts).encode()
        f.write(chunk)
        written += len(chunk)
        lines += chunk.count(b"\n")
print(marker)
EOF
)
bytes=$(stat -c %s "$file")
# In the page cache before the first run, so that no run pays for the disk.
cat "$file" >/dev/null

screen() { tmux -L "$sock" capture-pane -p -t "$1" 2>/dev/null; }
shows() { screen "$1" | grep -qF -- "$2"; }
now() { date +%s%N; }

# Waits until session $1 shows $2; on the deadline says so with the screen.
wait_for() {
  local deadline=$((SECONDS + limit))
  while ((SECONDS < deadline)); do
    if shows "$1" "$2"; then return 0; fi
    sleep 0.01
  done
  echo "timed out after $limit s waiting for \"$2\" in $1; its screen:" >&2
  screen "$1" >&2
  return 1
}

# The milliseconds from $2 (a date +%s%N) until session $1 shows $3.
ms_until() {
  wait_for "$1" "$3" || return 1
  echo $((($(now) - $2) / 1000000))
}

# A shell at a prompt in a new 200x60 session $1, with HOME $2.
start_shell() {
  mkdir -p "$2/config" "$2/cache" "$2/data"
  tmux -L "$sock" -f /dev/null new-session -d -s "$1" -x 200 -y 60 \
    "cd $work/project && exec env -i PATH=\"\$PATH\" TERM=xterm-256color LANG=C.UTF-8 HOME=$2 \
XDG_CONFIG_HOME=$2/config XDG_CACHE_HOME=$2/cache XDG_DATA_HOME=$2/data SHELL=/bin/sh PS1='$ ' /bin/sh"
  wait_for "$1" '$'
}

# Runs command $2 at the prompt of session $1 and prints the open time,
# until the screen shows $3 (the Python file's first line unless given). The
# shell says END when the program has ended; the typed line shows E""ND.
open_in() {
  tmux -L "$sock" send-keys -t "$1" -l -- "$2; echo E\"\"ND"
  wait_for "$1" 'E""ND'
  local t0
  t0=$(now)
  tmux -L "$sock" send-keys -t "$1" Enter
  ms_until "$1" "$t0" "${3:-$first}"
}

# Before the search: the marker line must not be on screen yet, or the
# figure would time nothing.
not_yet() {
  if shows "$1" "$shown"; then
    echo "the marker line is on screen before the search in $1:" >&2
    screen "$1" >&2
    return 1
  fi
}

# Quits with keys $2..., then ends the session; a program that will not end
# is killed with it (a leftover swap file would stop the next vim).
finish() {
  local s=$1
  shift
  tmux -L "$sock" send-keys -t "$s" "$@"
  local deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)) && ! screen "$s" | grep -qx 'END'; do sleep 0.05; done
  tmux -L "$sock" kill-session -t "$s" 2>/dev/null || true
  rm -f "$work/project/.big.py.sw"?
}

run_vim() {
  local s="vim$1" o f t0
  start_shell "$s" "$work/home-$s"
  # Without incsearch (already so without a vimrc; said for certain): the
  # search must run at the Enter, not while the name is typed.
  o=$(open_in "$s" "$vim -u NONE -i NONE -N --cmd 'set noincsearch' big.py")
  not_yet "$s"
  tmux -L "$sock" send-keys -t "$s" -l -- "/$needle"
  wait_for "$s" "/$needle"
  t0=$(now)
  tmux -L "$sock" send-keys -t "$s" Enter
  f=$(ms_until "$s" "$t0" "$shown")
  vim_open+=("$o") vim_search+=("$f")
  finish "$s" Escape ":qa!" Enter
}

run_editor() {
  local s="editor$1" o f t0
  start_shell "$s" "$work/home-$s"
  o=$(open_in "$s" "$bin -no-lsp big.py")
  not_yet "$s"
  tmux -L "$sock" send-keys -t "$s" C-f
  wait_for "$s" "Text to find:"
  tmux -L "$sock" send-keys -t "$s" -l -- "$needle"
  wait_for "$s" "$needle"
  t0=$(now)
  tmux -L "$sock" send-keys -t "$s" Enter
  f=$(ms_until "$s" "$t0" "$shown")
  editor_open+=("$o") editor_search+=("$f")
  finish "$s" M-x
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "inf" }'; }

vim_open=() vim_search=() editor_open=() editor_search=()
# Taken in turns, so that a slow stretch of a shared machine falls on both.
for ((i = 1; i <= runs; i++)); do
  run_vim "$i"
  run_editor "$i"
done

vo=$(median "${vim_open[@]}")
vs=$(median "${vim_search[@]}")
eo=$(median "${editor_open[@]}")
es=$(median "${editor_search[@]}")
r=$(ratio "$es" "$vs")
verdict=$(awk -v r="$r" 'BEGIN { print (r != "inf" && r < 0.25) ? "under a quarter of vim'"'"'s" : "NOT under a quarter of vim'"'"'s" }')

echo "$bytes bytes of Python, $(wc -l <"$file") lines; the marker on line $marker_line; 200x60 tmux pane; $runs runs each:"
printf '  %-36s %8s %8s   %s\n' "" editor vim "runs (editor | vim), ms"
printf '  %-36s %5s ms %5s ms   %s | %s\n' "open, to the first lines on screen" "$eo" "$vo" "${editor_open[*]}" "${vim_open[*]}"
printf '  %-36s %5s ms %5s ms   %s | %s\n' "search, Enter to the line on screen" "$es" "$vs" "${editor_search[*]}" "${vim_search[*]}"
echo "  search editor/vim: $r ($verdict)"
echo "  Both figures are taken the same way for both programs: from send-keys of"
echo "  the Enter to the first capture-pane that shows the text, polled every"
echo "  10 ms; that and tmux's own latency add a few ms to each alike."
echo "  Each searches as it does by default: the editor folding case, vim exact."

# ---- Saves, and Chinese text.
# The resident memory in MB of the program running in session $1's shell,
# from its status field $2 (VmRSS, or VmHWM: the peak since the last reset).
mem_mb() {
  local shell pid
  shell=$(tmux -L "$sock" display -p -t "$1" '#{pane_pid}')
  pid=$(pgrep -P "$shell" | head -1)
  awk -v f="$2:" '$1 == f { printf "%d", $2 / 1024 }' "/proc/$pid/status"
}
# Makes the peak resident size of that program its present one.
reset_peak() {
  local shell pid
  shell=$(tmux -L "$sock" display -p -t "$1" '#{pane_pid}')
  pid=$(pgrep -P "$shell" | head -1)
  echo 5 >"/proc/$pid/clear_refs"
}

# 100 MB of Chinese prose in lines of 8 to 27 words, as the buffer
# benchmark writes it.
wide="$work/project/wide.txt"
python3 - "$wide" "$mb" <<'EOF3'
import random, sys
path, mb = sys.argv[1], int(sys.argv[2])
words = ["\u6587\u4ef6", "\u7f16\u8f91\u5668", "\u4fdd\u5b58", "\u6253\u5f00", "\u4e2d\u6587",
         "\u5185\u5b58", "\u901f\u5ea6", "\uff0c", "\u3002"]
rng = random.Random(7)
target = mb * 1000 * 1000
n = 0
with open(path, "wb") as f:
    while n < target:
        chunk = "".join("".join(words[rng.randrange(9)] for _ in range(8 + rng.randrange(20))) + "\n"
                        for _ in range(20000)).encode()
        f.write(chunk)
        n += len(chunk)
EOF3
wide_bytes=$(stat -c %s "$wide")
wide_first=$(python3 -c 'import sys; print(open(sys.argv[1], encoding="utf-8").readline()[:8])' "$wide")
cat "$wide" >/dev/null

# Opens file $3 (whose first line shows $4) with program $1 (editor or vim),
# types a character at its start and saves it, synced to disk (vim with its
# fsync on): prints the save's milliseconds, from the key that saves to the
# program's word that it has, the memory held before it, and the peak
# during it, in MB.
save_once() {
  local prog=$1 s="save-$1-$2" file=$3 first=$4 t0 t held peak
  start_shell "$s" "$work/home-$s"
  if [[ $prog == vim ]]; then
    open_in "$s" "$vim -u NONE -i NONE -N --cmd 'set fsync' $(basename "$file")" "$first" >/dev/null
    tmux -L "$sock" send-keys -t "$s" -l -- "i#"
    tmux -L "$sock" send-keys -t "$s" Escape
    wait_for "$s" "#$first" >/dev/null
  else
    open_in "$s" "$bin -no-lsp $(basename "$file")" "$first" >/dev/null
    tmux -L "$sock" send-keys -t "$s" -l -- "#"
    wait_for "$s" "#$first" >/dev/null
  fi
  held=$(mem_mb "$s" VmRSS)
  reset_peak "$s"
  t0=$(now)
  if [[ $prog == vim ]]; then
    tmux -L "$sock" send-keys -t "$s" -l -- ":w"
    tmux -L "$sock" send-keys -t "$s" Enter
    t=$(ms_until "$s" "$t0" "written")
  else
    tmux -L "$sock" send-keys -t "$s" F2
    t=$(ms_until "$s" "$t0" "Saved $(basename "$file")")
  fi
  peak=$(mem_mb "$s" VmHWM)
  if [[ $prog == vim ]]; then
    finish "$s" Escape ":qa!" Enter
  else
    finish "$s" M-x
  fi
  rm -f "$work/project/".*.sw?
  echo "$t $held $peak"
}

py_first=$(head -1 "$file" | cut -c1-40)
ed_py=() vim_py=() ed_wide=() vim_wide=()
for ((i = 1; i <= runs; i++)); do
  vim_py+=("$(save_once vim "py$i" "$file" "$py_first")")
  ed_py+=("$(save_once editor "py$i" "$file" "$py_first")")
  vim_wide+=("$(save_once vim "wide$i" "$wide" "$wide_first")")
  ed_wide+=("$(save_once editor "wide$i" "$wide" "$wide_first")")
done
# Prints the median and the runs of field $1 (1 time, 2 held, 3 peak) of
# the rows given.
field() {
  local k=$1 v=()
  shift
  for row in "$@"; do v+=("$(echo "$row" | cut -d' ' -f"$k")"); done
  echo "$(median "${v[@]}") (${v[*]})"
}
per_byte() { awk -v m="$1" -v b="$2" 'BEGIN { printf "%.2f", m * 1048576 / b }'; }
echo "saves after one typed character, synced to disk (vim with fsync on); $runs runs each, median (runs):"
for kind in py wide; do
  if [[ $kind == py ]]; then
    e=("${ed_py[@]}") v=("${vim_py[@]}") b=$bytes name="Python"
  else
    e=("${ed_wide[@]}") v=("${vim_wide[@]}") b=$wide_bytes name="Chinese text"
  fi
  et=$(field 1 "${e[@]}") vt=$(field 1 "${v[@]}")
  eh=$(field 2 "${e[@]}") vh=$(field 2 "${v[@]}")
  ep=$(field 3 "${e[@]}") vp=$(field 3 "${v[@]}")
  echo "  $name, $b bytes:"
  printf '    %-30s editor %-26s vim %s\n' "save, ms" "$et" "$vt"
  printf '    %-30s editor %-26s vim %s\n' "memory before the save, MB" "$eh" "$vh"
  printf '    %-30s editor %-26s vim %s\n' "peak during the save, MB" "$ep" "$vp"
  echo "    editor/vim save time: $(ratio "${et%% *}" "${vt%% *}"); editor's peak per file byte: $(per_byte "${ep%% *}" "$b")"
done

((long_mb > 0)) || exit 0

# ---- One long line.
long_start="data = [value_1, 'text', 3.25"
python3 - "$work/project/long.py" "$long_mb" <<'EOF2'
import sys
path, mb = sys.argv[1], int(sys.argv[2])
piece = "value_1, 'text', 3.25, \"caf\u00e9\", {'k': None},\t"
target = mb * 1000 * 1000
with open(path, "w", encoding="utf-8") as f:
    f.write("data = [")
    n = 8
    chunk = piece * 20000
    while n < target:
        f.write(chunk)
        n += len(chunk.encode())
    f.write("]\n")
EOF2
cp "$work/project/long.py" "$work/project/long.txt"
long_bytes=$(stat -c %s "$work/project/long.py")
cat "$work/project/long.py" "$work/project/long.txt" >/dev/null

# Types the characters of $2 one by one at the cursor in session $1 (at the
# start of the long line), each timed until the screen shows it before the
# line's text; prints the times.
type_in() {
  local s=$1 typed=$2 shown="" t0 k out=()
  for ((k = 0; k < ${#typed}; k++)); do
    shown+=${typed:k:1}
    t0=$(now)
    tmux -L "$sock" send-keys -t "$s" -l -- "${typed:k:1}"
    out+=("$(ms_until "$s" "$t0" "$shown$long_start")")
  done
  echo "${out[*]}"
}

typed=QRSTUVW
long_row() {
  local prog=$1 ext=$2 s o t m
  s="long-$prog-${ext}"
  start_shell "$s" "$work/home-$s"
  if [[ $prog == vim ]]; then
    o=$(open_in "$s" "$vim -u NONE -i NONE -N --cmd 'set nowrap' long.$ext" "$long_start")
    tmux -L "$sock" send-keys -t "$s" i
    wait_for "$s" "-- INSERT --"
  else
    o=$(open_in "$s" "$bin -no-lsp long.$ext" "$long_start")
  fi
  # Wait for the open's first frame to settle before the first key.
  t=$(type_in "$s" "$typed")
  m=$(mem_mb "$s" VmRSS)
  local median_t
  median_t=$(median $t)
  printf '  %-8s %-4s open %6s ms   typed char %5s ms (runs %s)   memory %5s MB = %s bytes per file byte\n' \
    "$prog" ".$ext" "$o" "$median_t" "$t" "$m" "$(awk -v m="$m" -v b="$long_bytes" 'BEGIN { printf "%.2f", m * 1048576 / b }')"
  if [[ $prog == vim ]]; then
    finish "$s" Escape ":qa!" Enter
  else
    finish "$s" M-x M-n
  fi
  rm -f "$work/project/.long.$ext.sw"?
}

echo "one line of $long_bytes bytes, no line break; characters typed at its start; 200x60 tmux pane:"
for ext in py txt; do
  long_row editor "$ext"
  long_row vim "$ext"
done
