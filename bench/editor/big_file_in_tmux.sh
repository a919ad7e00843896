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
#   keys:   the first keys after the open: from the moment the file's
#           first lines show, KEYS characters (20 unless set) typed at its
#           start one after the other, each from its send-keys until the
#           screen shows it; in the editor and in each peer installed (vim,
#           nvim, nano, micro), and in vim with syntax colours in 24-bit
#           colour (vimc); with the part of each until tmux has the
#           program's output;
#   save:   the file with one character typed at its start, from the key
#           that saves it (F2 in the editor, `:w` Enter in vim with its
#           fsync on, ^S in nano; the editor always syncs) until the program
#           says it has; with the resident memory before and the peak during
#           it. The same for 100 MB of Chinese text, with the time it takes
#           to open and the peak memory through the open;
#   long:   one line of 50 MB opened, typed into at its start and saved
#           (vim with nowrap and fsync on).
#
# Each program is started afresh for every run (a private HOME, vim and
# nvim without vimrc, viminfo, swap file or plugins, nano without nanorc,
# the editor without a language server); the figures are the medians of
# RUNS runs (3 unless set), taken in turns, each turn in another order. It
# only measures and prints; it fails only when a figure could not be taken
# at all.
#
#   big_file_in_tmux.sh BINARY [MEGABYTES]
#
# PARTS names the parts to run ("open keys save long" unless set); LONG_MB=0
# skips the long line too. BEFORE names another build of the editor (one
# from before a change) to measure in the same turns, as "before".
set -euo pipefail

bin=$(realpath "$1")
before=${BEFORE:+$(realpath "$BEFORE")}
mb=${2:-100}
runs=${RUNS:-3}
long_mb=${LONG_MB:-50}
keys=${KEYS:-20}
parts=${PARTS:-open keys save long}
vim=/usr/bin/vim
# The editor's builds measured: the one given, and the one from before.
editors=(editor)
[[ -n $before ]] && editors+=(before)
# The other peers run where they are installed.
nvim=$(command -v nvim || true)
nano=$(command -v nano || true)
micro=$(command -v micro || true)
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

# Program $2 (editor or before), run $1.
run_editor() {
  local s="$2$1" o f t0 b=$bin
  [[ $2 == before ]] && b=$before
  start_shell "$s" "$work/home-$s"
  o=$(open_in "$s" "$b -no-lsp big.py")
  not_yet "$s"
  tmux -L "$sock" send-keys -t "$s" C-f
  wait_for "$s" "Text to find:"
  tmux -L "$sock" send-keys -t "$s" -l -- "$needle"
  wait_for "$s" "$needle"
  t0=$(now)
  tmux -L "$sock" send-keys -t "$s" Enter
  f=$(ms_until "$s" "$t0" "$shown")
  declare -n opens="$2_open" searches="$2_search"
  opens+=("$o") searches+=("$f")
  finish "$s" M-x
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
least() { printf '%s\n' "$@" | sort -n | head -1; }
less() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "inf" }'; }
part() { [[ " $parts " == *" $1 "* ]]; }
# The programs given after run number $1, each turn starting one further
# on and every other turn in the other order: a program that runs just
# after another (which has just given its memory back, say) is not always
# the same one, as it would be were the order only turned.
in_turn() {
  local i=$1
  shift
  local -a progs=("$@")
  local n=${#progs[@]} k
  if ((i % 2 == 0)); then
    local -a reversed=()
    for ((k = n - 1; k >= 0; k--)); do reversed+=("${progs[k]}"); done
    progs=("${reversed[@]}")
  fi
  for ((k = 0; k < n; k++)); do echo "${progs[(k + i / 2) % n]}"; done
}

if part open; then
  vim_open=() vim_search=() editor_open=() editor_search=() before_open=() before_search=()
  # Taken in turns, so that a slow stretch of a shared machine falls on both.
  for ((i = 1; i <= runs; i++)); do
    for prog in $(in_turn "$i" vim "${editors[@]}"); do
      if [[ $prog == vim ]]; then run_vim "$i"; else run_editor "$i" "$prog"; fi
    done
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
  if [[ -n $before ]]; then
    printf '  %-36s %5s ms            %s\n' "before: open" "$(median "${before_open[@]}")" "${before_open[*]}"
    printf '  %-36s %5s ms            %s\n' "before: search" "$(median "${before_search[@]}")" "${before_search[*]}"
  fi
  echo "  search editor/vim: $r ($verdict)"
  echo "  Both figures are taken the same way for both programs: from send-keys of"
  echo "  the Enter to the first capture-pane that shows the text, polled every"
  echo "  10 ms; that and tmux's own latency add a few ms to each alike."
  echo "  Each searches as it does by default: the editor folding case, vim exact."
fi

# The command line that opens file $2 in program $1 (editor, vim, nvim,
# nano or micro) with vim's options $3 when given, and the keys $4... that
# then quit it without saving.
command_for() {
  case $1 in
    editor) echo "$bin -no-lsp $2" ;;
    before) echo "$before -no-lsp $2" ;;
    vim) echo "$vim -u NONE -i NONE -N -n ${3:+--cmd '$3'} $2" ;;
    # vim as a Python developer runs it: colours from syntax highlighting,
    # in 24-bit colour like the editor's.
    vimc) echo "$vim -u NONE -i NONE -N -n --cmd 'set termguicolors' --cmd 'syntax on' --cmd 'colorscheme desert' $2" ;;
    nvim) echo "$nvim --clean -i NONE -n ${3:+--cmd '$3'} $2" ;;
    nano) echo "$nano -I $2" ;;
    micro) echo "$micro $2" ;;
  esac
}
quit() {
  local s=$1
  case $2 in
    editor | before) finish "$s" M-x M-n ;;
    vim | vimc | nvim) finish "$s" Escape ":qa!" Enter ;;
    # Asked whether to save a changed text: no.
    nano) finish "$s" C-x n ;;
    micro) finish "$s" C-q n ;;
  esac
}
# The peers installed besides vim.
others=()
for p in nvim nano micro; do [[ -n ${!p} ]] && others+=("$p"); done

# ---- The first keys after the open.
# Typing is timed through a tmux control client, which hears of every
# output of the pane as tmux takes it in and then reads the screen in the
# same connection: no process is started per look at the screen, so the
# figures are the programs' own (and tmux's) to the millisecond. It runs
# command $3 at the prompt of session $2 on server $1, waits until the
# screen shows $4, presses key $6 when given (vim's i, until it says
# "-- INSERT --"), then types $5 letters at the text's start, each from its
# send-keys until the screen shows it before $4; prints their times in ms,
# then "|" and the part of each until tmux took in the program's output
# that shows it (the rest is tmux reading its screen out to the client,
# which costs more for a screen with more on it),
# then the span of them all from the first lines on.
cat >"$work/keys.py" <<'EOF4'
import os, select, subprocess, sys, time

sock, session, command, first, count = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
pre = sys.argv[6] if len(sys.argv) > 6 else ""
limit = 300
client = subprocess.Popen(["tmux", "-L", sock, "-C", "attach", "-t", session], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, bufsize=0)
pending = b""


def lines():
    global pending
    while True:
        i = pending.find(b"\n")
        if i >= 0:
            line, pending = pending[:i], pending[i + 1:]
            yield line
            continue
        if not select.select([client.stdout], [], [], limit)[0]:
            sys.exit(f"timed out after {limit} s in {session}")
        chunk = os.read(client.stdout.fileno(), 1 << 16)
        if not chunk:
            sys.exit(f"tmux ended in {session}")
        pending += chunk


incoming = lines()


def send(command):
    client.stdin.write((command + "\n").encode())


def reply():
    # The lines of the next %begin ... %end block; output between is skipped.
    out = None
    for line in incoming:
        if line.startswith(b"%begin"):
            out = []
        elif line.startswith((b"%end", b"%error")) and out is not None:
            return out
        elif out is not None:
            out.append(line)


def call(command):
    send(command)
    return reply()


def shows(text):
    return any(text.encode() in row for row in call(f"capture-pane -p -t {session}"))


# Until the screen shows text; the time of the output that made it so.
def until(text):
    if shows(text):
        return time.monotonic()
    for line in incoming:
        if line.startswith(b"%output"):
            at = time.monotonic()
            if shows(text):
                return at


def quoted(text):
    return "'" + text.replace("'", "'\\''") + "'"


call("refresh-client -C 200x60")
call(f"send-keys -t {session} -l -- {quoted(command)}")
call(f"send-keys -t {session} Enter")
until(first)
start = time.monotonic()
if pre:
    call(f"send-keys -t {session} {pre}")
    until("-- INSERT --")
times, outputs, typed = [], [], ""
for k in range(count):
    typed += chr(ord("A") + k % 26)
    t0 = time.monotonic()
    call(f"send-keys -t {session} -l -- {typed[-1]}")
    at = until(typed + first)
    times.append(f"{(time.monotonic() - t0) * 1000:.1f}")
    outputs.append(f"{(at - t0) * 1000:.1f}")
print(" ".join(times), "|", " ".join(outputs), round((time.monotonic() - start) * 1000))
client.stdin.close()
client.wait()
EOF4

# Opens the Python file in program $1 and types $keys letters at its start
# as soon as its first lines show; prints the times, then their span.
first_keys() {
  local prog=$1 s="keys-$1-$2" pre="" row
  start_shell "$s" "$work/home-$s"
  [[ $prog == vim || $prog == vimc || $prog == nvim ]] && pre=i
  # The shell says END once the program has quit, which finish waits for.
  row=$(python3 "$work/keys.py" "$sock" "$s" "$(command_for "$prog" big.py); echo E\"\"ND" "$first" "$keys" $pre)
  echo "$row"
  # The control client has gone: the shell still shows the program.
  quit "$s" "$prog"
  rm -f "$work/project/".*.sw?
}

if part keys; then
  declare -A key_times key_outputs key_spans
  for ((i = 1; i <= runs; i++)); do
    for prog in $(in_turn "$i" "${editors[@]}" vim vimc "${others[@]}"); do
      row=$(first_keys "$prog" "$i")
      key_times[$prog]+=" ${row%% |*}"
      rest=${row#*| }
      key_outputs[$prog]+=" ${rest% *}"
      key_spans[$prog]+=" ${row##* }"
    done
  done
  echo "the first $keys keys after the $mb MB Python file opens, typed at its start from the moment its first lines show;"
  echo "each from send-keys until the screen shows it (through a tmux control client); $runs runs each:"
  best="" best_prog="" best_out="" best_out_prog=""
  for prog in "${editors[@]}" vim vimc "${others[@]}"; do
    # shellcheck disable=SC2086
    m=$(median ${key_times[$prog]}) l=$(least ${key_times[$prog]}) o=$(median ${key_outputs[$prog]})
    # shellcheck disable=SC2086
    printf '  %-8s min %5s ms  median %5s ms (%5s ms until tmux has the output)   all %s keys within %s ms of the first lines (runs)\n' \
      "$prog" "$l" "$m" "$o" "$keys" "$(echo ${key_spans[$prog]} | tr ' ' '/')"
    # The peers as they are measured elsewhere here, without colours.
    if [[ $prog != editor && $prog != before && $prog != vimc ]]; then
      if [[ -z $best ]] || less "$m" "$best"; then best=$m best_prog=$prog; fi
      if [[ -z $best_out ]] || less "$o" "$best_out"; then best_out=$o best_out_prog=$prog; fi
    fi
  done
  for e in "${editors[@]}"; do
    # shellcheck disable=SC2086
    echo "  $e's median / the best peer's ($best_prog): $(ratio "$(median ${key_times[$e]})" "$best");" \
      "until tmux has the output ($best_out_prog): $(ratio "$(median ${key_outputs[$e]})" "$best_out");" \
      "against vim in colour (vimc): $(ratio "$(median ${key_times[$e]})" "$(median ${key_times[vimc]})")"
  done
  echo "  (tmux takes longer over the output of a screen in 24-bit colour and over a screen with more"
  echo "  on it; vimc shows what colour alone costs vim there.)"
fi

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

# A save timed must have saved the text: file $2 must hold $3 and then the
# bytes of file $4, or the benchmark stops here, saying where they part.
saved_whole() {
  local prog=$1 file=$2 typed=$3 before=$4 got
  if ! { printf '%s' "$typed"; cat "$before"; } | cmp -s - "$file"; then
    got=$({ printf '%s' "$typed"; cat "$before"; } | cmp - "$file" 2>&1)
    echo "FAIL: $prog saved $(stat -c %s "$file") bytes to $(basename "$file"), not the text of" \
      "$(($(stat -c %s "$before") + ${#typed})) bytes: $got" >&2
    touch "$work/save-failed"
  fi
}
# Stops the benchmark when a save did not save its text.
stop_if_a_save_failed() {
  if [[ -e $work/save-failed ]]; then
    echo "FAIL: a save did not write its text (above); its figures are not reported" >&2
    exit 1
  fi
}

# The keys that save in program $1, and the word it then shows for file $2.
save_keys() {
  case $1 in
    editor | before) tmux -L "$sock" send-keys -t "$3" F2 ;;
    vim | nvim)
      tmux -L "$sock" send-keys -t "$3" -l -- ":w"
      tmux -L "$sock" send-keys -t "$3" Enter
      ;;
    nano) tmux -L "$sock" send-keys -t "$3" C-s ;;
  esac
}
saved_word() {
  case $1 in
    editor | before) echo "Saved $2" ;;
    vim | nvim) echo "written" ;;
    nano) echo "Wrote" ;;
  esac
}

# Opens file $3 (whose first line shows $4) with program $1 (editor, vim or
# nano), types a character at its start and saves it, synced to disk (vim
# with its fsync on): prints the save's milliseconds, from the key that
# saves to the program's word that it has, the memory held before it and
# the peak during it, in MB, then the open's milliseconds and the peak
# through the open and the typed character, in MB.
save_once() {
  local prog=$1 s="save-$1-$2" file=$3 first=$4 name t0 t o held peak opened
  name=$(basename "$file")
  cp "$file" "$work/before-save"
  start_shell "$s" "$work/home-$s"
  o=$(open_in "$s" "$(command_for "$prog" "$name" "set fsync")" "$first")
  if [[ $prog == vim ]]; then
    tmux -L "$sock" send-keys -t "$s" -l -- "i#"
    tmux -L "$sock" send-keys -t "$s" Escape
  else
    tmux -L "$sock" send-keys -t "$s" -l -- "#"
  fi
  wait_for "$s" "#$first" >/dev/null
  opened=$(mem_mb "$s" VmHWM)
  held=$(mem_mb "$s" VmRSS)
  reset_peak "$s"
  t0=$(now)
  save_keys "$prog" "$name" "$s"
  t=$(ms_until "$s" "$t0" "$(saved_word "$prog" "$name")")
  peak=$(mem_mb "$s" VmHWM)
  quit "$s" "$prog"
  rm -f "$work/project/".*.sw?
  saved_whole "$prog" "$file" "#" "$work/before-save"
  echo "$t $held $peak $o $opened"
}

# Prints the median and the runs of field $1 (1 time, 2 held, 3 peak, 4
# open, 5 peak through the open) of the rows given.
field() {
  local k=$1 v=()
  shift
  for row in "$@"; do v+=("$(echo "$row" | cut -d' ' -f"$k")"); done
  echo "$(median "${v[@]}") (${v[*]})"
}
per_byte() { awk -v m="$1" -v b="$2" 'BEGIN { printf "%.2f", m * 1048576 / b }'; }
# The least of the medians of field $1 of the peers' rows, and whose it is.
best_of() {
  local k=$1 best="" who="" m
  shift
  for prog in "$@"; do
    local -n rows="rows_${kind}_$prog"
    m=$(field "$k" "${rows[@]}")
    m=${m%% *}
    if [[ -z $best ]] || less "$m" "$best"; then best=$m who=$prog; fi
  done
  echo "$best $who"
}

if part save; then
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

  peers=(vim)
  [[ -n $nano ]] && peers+=(nano)
  savers=("${editors[@]}" "${peers[@]}")
  py_first=$(head -1 "$file" | cut -c1-40)
  for kind in py wide; do
    for prog in "${savers[@]}"; do declare -a "rows_${kind}_$prog=()"; done
  done
  for ((i = 1; i <= runs; i++)); do
    for prog in $(in_turn "$i" "${savers[@]}"); do
      declare -n rp="rows_py_$prog" rw="rows_wide_$prog"
      rp+=("$(save_once "$prog" "py$i" "$file" "$py_first")")
      rw+=("$(save_once "$prog" "wide$i" "$wide" "$wide_first")")
      unset -n rp rw
      stop_if_a_save_failed
    done
  done
  echo "saves after one typed character (the editor synced, vim with fsync on, nano as it saves); $runs runs each, median (runs):"
  for kind in py wide; do
    if [[ $kind == py ]]; then b=$bytes name="Python"; else b=$wide_bytes name="Chinese text"; fi
    echo "  $name, $b bytes:"
    for what in "1 save, ms" "2 memory before the save, MB" "3 peak during the save, MB" \
      "4 open, to the first lines, ms" "5 peak through the open, MB"; do
      line=$(printf '    %-30s' "${what#* }")
      for prog in "${savers[@]}"; do
        declare -n rows="rows_${kind}_$prog"
        line+=$(printf ' %s %-24s' "$prog" "$(field "${what%% *}" "${rows[@]}")")
        unset -n rows
      done
      echo "$line"
    done
    read -r bs bsw < <(best_of 1 "${peers[@]}")
    read -r bo bow < <(best_of 4 "${peers[@]}")
    for e in "${editors[@]}"; do
      declare -n er="rows_${kind}_$e" vr="rows_${kind}_vim"
      et=$(field 1 "${er[@]}") ep=$(field 3 "${er[@]}") eo=$(field 4 "${er[@]}") eop=$(field 5 "${er[@]}")
      vop=$(field 5 "${vr[@]}")
      unset -n er vr
      echo "    $e/best peer: save $(ratio "${et%% *}" "$bs") ($bsw), open $(ratio "${eo%% *}" "$bo") ($bow);" \
        "peak through the open $e/vim $(ratio "${eop%% *}" "${vop%% *}");" \
        "$e's peak during the save per file byte: $(per_byte "${ep%% *}" "$b")"
    done
  done
fi

((long_mb > 0)) && part long || exit 0

# ---- One long line.
long_start="data = [value_1, 'text', 3.25"
python3 - "$work/long.orig" "$long_mb" <<'EOF2'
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
long_bytes=$(stat -c %s "$work/long.orig")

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
# Opens the long line in program $1 from a file named long.$2, types into
# it and saves it (each run from the line as generated); prints the open,
# the median typed character, the save in ms and the memory before the
# save in MB.
long_row() {
  local prog=$1 ext=$2 s="long-$1-$2-$3" o t m v
  cp "$work/long.orig" "$work/project/long.$ext"
  cat "$work/project/long.$ext" >/dev/null
  start_shell "$s" "$work/home-$s"
  o=$(open_in "$s" "$(command_for "$prog" "long.$ext" "set nowrap fsync")" "$long_start")
  if [[ $prog == vim ]]; then
    tmux -L "$sock" send-keys -t "$s" i
    wait_for "$s" "-- INSERT --"
  fi
  t=$(type_in "$s" "$typed")
  m=$(mem_mb "$s" VmRSS)
  [[ $prog == vim ]] && tmux -L "$sock" send-keys -t "$s" Escape
  local t0
  t0=$(now)
  save_keys "$prog" "long.$ext" "$s"
  v=$(ms_until "$s" "$t0" "$(saved_word "$prog" "long.$ext")")
  quit "$s" "$prog"
  saved_whole "$prog" "$work/project/long.$ext" "$typed" "$work/long.orig"
  rm -f "$work/project/".*.sw? "$work/project/long.$ext"
  # shellcheck disable=SC2086
  echo "$o $(median $t) $v $m"
}

for ext in py txt; do
  for prog in "${editors[@]}" vim; do declare -a "long_${prog}_$ext=()"; done
done
for ((i = 1; i <= runs; i++)); do
  for ext in py txt; do
    for prog in $(in_turn "$i" "${editors[@]}" vim); do
      declare -n lr="long_${prog}_$ext"
      lr+=("$(long_row "$prog" "$ext" "$i")")
      unset -n lr
      stop_if_a_save_failed
    done
  done
done
echo "one line of $long_bytes bytes, no line break; characters typed at its start, then saved (vim with nowrap and"
echo "fsync on); 200x60 tmux pane; $runs runs each, median (runs):"
for ext in py txt; do
  for prog in "${editors[@]}" vim; do
    declare -n lr="long_${prog}_$ext"
    m=$(field 4 "${lr[@]}")
    printf '  %-6s .%-3s open %-22s typed char %-16s save %-22s memory %s MB = %s bytes per file byte\n' \
      "$prog" "$ext" "$(field 1 "${lr[@]}")" "$(field 2 "${lr[@]}")" "$(field 3 "${lr[@]}")" "${m%% *}" \
      "$(per_byte "${m%% *}" "$long_bytes")"
    unset -n lr
  done
  for e in "${editors[@]}"; do
    declare -n le="long_${e}_$ext" lv="long_vim_$ext"
    es=$(field 3 "${le[@]}") vs=$(field 3 "${lv[@]}")
    echo "    save $e/vim: $(ratio "${es%% *}" "${vs%% *}")"
    unset -n le lv
  done
done
