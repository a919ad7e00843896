#!/usr/bin/env bash
# Runs one end-to-end case against the real binary inside tmux, as a person
# would use it: a 100x30 terminal unless the case says otherwise, a private
# HOME and XDG folders. The shell in the terminal outlives a hang-up, so
# that it can still tell how the program ended.
#
#   run.sh BINARY CASE_DIR
#
# A case is a folder:
#   in/       files copied into the working directory first (optional)
#   script    one step a line (blank lines and # comments skipped):
#     start ARGS...      start the editor with these arguments; again after
#                        "exited", it starts anew in the same folder
#     key K...           tmux key names: F10 Escape Enter M-x C-s Up ...
#     type TEXT          the text typed literally
#     wait TEXT          until the screen shows TEXT
#     any TEXT | TEXT...  until the screen shows one of the texts
#     within N TEXT      until the screen shows TEXT, failing after N seconds
#     repeat K... until TEXT
#                        presses the keys until the screen shows TEXT, again
#                        whenever E2E_RETRY (20) seconds pass without it: for
#                        a request to a peer whose first answers may come too
#                        late while it warms up
#     gone TEXT          until the screen no longer shows TEXT
#     exited N           until the program has ended, with status N
#     restored           the terminal is back on the normal screen
#     signal NAME        sends the signal (TERM, HUP, SEGV, ABRT, ...) to the
#                        program
#     signal-amid-write NAME FILE K...
#                        presses the keys K (a save of FILE, say) and, once
#                        the program is writing (a megabyte more written
#                        since) and FILE is still the file it was, stops it,
#                        sends it the signal NAME and lets it go on, so that
#                        NAME lands in the middle of that write; fails when
#                        the write ended first (FILE replaced, or as many
#                        bytes written as FILE holds)
#     signal-amid-write-at PERCENT NAME FILE K...
#                        the same, once PERCENT of FILE's size more is
#                        written: early, midway or late in a save
#     amid-read PERCENT FILE COMMAND
#                        lets the program go on a little at a time (stopped
#                        and let go again) until it has read PERCENT of
#                        FILE's size more; then, while it still has FILE
#                        open, runs COMMAND with /bin/sh in the working
#                        directory (another program writing FILE while the
#                        program reads it) and lets it go on; fails when the
#                        read ended first
#     exists PATH        until PATH (from the working directory) exists: a
#                        mark that another program, started by a shell step,
#                        leaves once it has done its part
#     signal-amid-rescue NAME BYTES
#                        sends the signal NAME to the program and, once it
#                        has written BYTES more since (the rescue of its
#                        unsaved work is under way), stops it, sends it NAME
#                        again and lets it go on, so that the second lands
#                        in the middle of the rescue; fails when the program
#                        ended first
#     hangup             the terminal goes away under the program, as when
#                        its window is closed (no screen to look at after)
#     sleep SECONDS      only where nothing on screen can be waited for
#     needs COMMAND      runs COMMAND with /bin/sh in the working directory;
#                        when it fails, the case cannot be tried here and
#                        is skipped ("skip NAME: ..."), passing
#     shell COMMAND      runs COMMAND with /bin/sh in the working directory,
#                        as another program would while the editor runs;
#                        $E2E_PID is the editor's process id (empty when
#                        none runs)
#     env NAME=VALUE     adds a variable to the editor's environment (before
#                        start)
#     stderr NAME        the editor's standard error goes to the file NAME
#                        beside the working directory (../NAME in shell
#                        steps) rather than to the terminal (before start)
#     limit NAME VALUE   starts the editor under a resource limit, as prlimit
#                        names it: "limit fsize 1048576" is ulimit -f's limit
#                        on the size of a file, in bytes (before start)
#     slow-disk MS       starts the editor with each pread of a file it
#                        makes take MS milliseconds more, as a slow file
#                        system's would (under strace, so without a leak
#                        check in a sanitizer build; "needs strace -f -o
#                        /dev/null true" first, where tracing is allowed)
#                        (before start)
#     unprivileged       starts the editor as a user without privileges: as
#                        nobody when the case runs as root (its HOME and XDG
#                        folders given to nobody, the working directory left
#                        root's), else as the user running it (before start)
#     size W H           the terminal's columns and rows (before start)
#     held               the next start leaves the program stopped before it
#                        begins, for amid-read to let it go on a little at a
#                        time, so that no read is over before it is seen
#     paste TEXT         pastes TEXT (\n a line break) as a terminal pastes:
#                        bracketed when the editor asked for that
#     never TEXT         the screen does not show TEXT now
#     agrees FILE [VERSION...]
#                        the editing window alone on the desktop has unsaved
#                        changes (its title ends in " *"), or it holds what
#                        FILE holds as far as its end tells: Ctrl-End takes
#                        the cursor to FILE's last line, after its last
#                        character; within the bound, so that a reload of a
#                        file changed on disk may come first. With VERSIONs
#                        (files, from the working directory), a window
#                        without unsaved changes also stands only over a FILE
#                        that is byte for byte one of them
#     proc TEXT          until a process started under this case's HOME has
#                        TEXT in its command line
#     noproc TEXT        until no such process has
#     fresh              the screen (characters, attributes and cursor) as
#                        the frames so far left it is the screen drawn
#                        afresh: the program is told the terminal changed
#                        size (SIGWINCH, at the same size) and repaints it
#                        whole, and the two must match
#   out/      the files the working directory must then hold, byte for byte
#             (optional; only the files named there are compared)
#
# In the files of in/, @SCRIPTED_AGENT@ becomes the path of the scripted test
# agent (tests/agent) and @MARK@ a word unique to this run, which shell
# steps find in $E2E_MARK; in the script @MARK@ is that word too (to look
# for the agent's process, say), and @HOME@ the editor's home folder (its
# HOME, ../home in shell steps). Shell and needs steps find the binary in
# $E2E_BIN.
#
# Every wait is bounded by E2E_WAIT (60) seconds, a bound for a hung program
# on a busy machine, never a measure of speed.
set -uo pipefail

bin=$(realpath "$1")
case_dir=$(realpath "$2")
name=$(basename "$case_dir")
limit=${E2E_WAIT:-60}
retry=${E2E_RETRY:-20}

work=$(mktemp -d)
sock="zavro-e2e-$$-$name"
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null
  # A case may leave folders it made read-only, and file systems it mounted.
  local _ mnt
  while read -r _ mnt _; do
    [[ $mnt == "$work"/* ]] && umount -l "$mnt"
  done </proc/self/mounts 2>/dev/null
  chmod -R u+w "$work" 2>/dev/null
  # A program the server's end took down may still be writing there for a
  # moment: a few tries.
  for _ in {1..10}; do
    rm -rf "$work" 2>/dev/null && return
    sleep 0.2
  done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/config" "$work/project"
[[ -d $case_dir/in ]] && cp -a "$case_dir/in/." "$work/project/"
agent=$(realpath "$(dirname "$0")/../agent/scripted-agent.mjs")
export E2E_MARK="zavro-e2e-mark-$(basename "$work")"
export E2E_BIN="$bin"
while IFS= read -r -d '' f; do
  sed -i -e "s|@SCRIPTED_AGENT@|$agent|g" -e "s|@MARK@|$E2E_MARK|g" "$f"
done < <(find "$work/project" -type f -print0)

fail() {
  echo "FAIL $name: $*"
  echo "--- screen ---"
  screen
  echo "--------------"
  exit 1
}

screen() { tmux -L "$sock" capture-pane -p -t e2e 2>/dev/null; }

# Polls until the condition holds or the limit passes; the limit is only a
# bound for a hung program, never a measure of speed.
until_true() {
  local deadline=$((SECONDS + limit))
  while ((SECONDS < deadline)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

shows() { screen | grep -qF -- "$1"; }

# True when some process of this case (its environment holds the case's
# HOME) has $1 in its command line.
running() {
  local env
  # One grep over every environment: a busy machine has many processes.
  while IFS= read -r env; do
    { tr '\0' ' ' <"${env%/environ}/cmdline"; } 2>/dev/null | grep -qF -- "$1" && return 0
  done < <(grep -lzxF -- "HOME=$work/home" /proc/[0-9]*/environ 2>/dev/null)
  return 1
}
stopped() { ! running "$1"; }

# Everything the screen shows, to compare one screen with another.
snapshot() {
  tmux -L "$sock" capture-pane -p -e -N -t e2e 2>/dev/null
  tmux -L "$sock" display-message -p -t e2e 'cursor #{cursor_x},#{cursor_y}' 2>/dev/null
}
shows_snapshot() { [[ $(snapshot) == "$1" ]]; }

# The screen as the frames left it, against the screen drawn from scratch.
fresh() {
  local before plain log pane pid
  before=$(snapshot)
  plain=$(screen)
  log="$work/repaint"
  : >"$log"
  # The repaint is seen in what the program writes: it begins by erasing the
  # screen, and from then on the screen shows it as far as it has come.
  tmux -L "$sock" pipe-pane -o -t e2e "cat >> $(printf '%q' "$log")"
  pane=$(tmux -L "$sock" display-message -p -t e2e '#{pane_pid}')
  pid=$(pgrep -P "$pane" | head -1)
  [[ -n $pid ]] || fail "no program to repaint"
  kill -s WINCH "$pid"
  until_true grep -qaF $'\e[2J' "$log" || fail "no repaint after a change of size"
  if ! until_true shows_snapshot "$before"; then
    echo "--- as the frames left it (${before##*$'\n'}) ---"
    echo "$plain"
    fail "drawn afresh ($(snapshot | tail -1)), the screen differs from the one the frames left"
  fi
  tmux -L "$sock" pipe-pane -t e2e
}
hides() { ! shows "$1"; }
shows_any() {
  local s t
  s=$(screen)
  IFS='|' read -ra alts <<<"$1"
  for t in "${alts[@]}"; do
    t=${t# }
    t=${t% }
    grep -qF -- "$t" <<<"$s" && return 0
  done
  return 1
}

# Where Ctrl-End takes the cursor in a window holding file $1, as the status
# bar says it: "LINE:COLUMN", both from 1, the column counting characters.
# A final line break ends the last line rather than starting another.
end_of() {
  python3 -c '
import sys
t = open(sys.argv[1], "rb").read().decode("utf-8", "replace")
if t.endswith("\n"): t = t[:-1]
lines = t.split("\n")
print(f"{len(lines)}:{len(lines[-1]) + 1}")' "$1"
}
agrees_now() {
  local s file=$1 v
  shift
  tmux -L "$sock" send-keys -t e2e C-End
  sleep 0.2
  s=$(screen)
  [[ $(sed -n 2p <<<"$s") == *" *"* ]] && return 0
  tail -1 <<<"$s" | grep -qF -- " $(end_of "$file") " || return 1
  (($# == 0)) && return 0
  for v in "$@"; do
    cmp -s -- "$file" "$work/project/$v" && return 0
  done
  return 1
}
ended() { [[ -s $work/status ]]; }

# Presses the keys of $1 until the screen shows $2, pressing them again
# after each $retry seconds without it, within the limit.
repeat_until() {
  local deadline=$((SECONDS + limit))
  while ((SECONDS < deadline)); do
    eval "tmux -L \"\$sock\" send-keys -t e2e $1"
    limit=$retry until_true shows "$2" && return 0
  done
  return 1
}

extra_env=""
wrapper=""  # what runs the editor: a resource limit, another user
held=""     # the next start's program stops before it begins
printf '#!/bin/sh\nkill -s STOP $$\nexec "$@"\n' >"$work/held"
chmod 755 "$work/held"
errors=""   # where its standard error goes, when not to the terminal
cols=100
rows=30
start() {
  local args=""
  for a in "$@"; do args+=" $(printf '%q' "$a")"; done
  # The window of an earlier start goes; its program has ended.
  tmux -L "$sock" kill-session -t e2e 2>/dev/null
  rm -f "$work/status"
  tmux -L "$sock" -f /dev/null new-session -d -s e2e -x "$cols" -y "$rows" \
    "cd $(printf '%q' "$work/project") && trap '' HUP && env -i --default-signal=HUP PATH=\"\$PATH\" \
TERM=xterm-256color HOME=$(printf '%q' "$work/home") XDG_CONFIG_HOME=$(printf '%q' "$work/config") LANG=C.UTF-8$extra_env$wrapper$held \
$(printf '%q' "$bin")$args$errors; echo \$? > $(printf '%q' "$work/status"); exec env --default-signal=HUP sleep 600"
  tmux -L "$sock" set-option -t e2e remain-on-exit on >/dev/null
  held=""
}

# The editor's process id: the pane shell's child, which each wrapper
# became by exec.
program_pid() {
  local pane
  pane=$(tmux -L "$sock" display-message -p -t e2e '#{pane_pid}' 2>/dev/null) || return 0
  pgrep -P "$pane" | head -1
}

# The bytes process $1 has written so far, in $written; false once it has
# gone. Without a subshell, so that a loop over it looks often.
written_by() {
  local k v
  while read -r k v; do
    [[ $k == wchar: ]] && written=$v && return 0
  done 2>/dev/null <"/proc/$1/io"
  return 1
}

# The bytes process $1 has read so far, in $read; as written_by.
read_by() {
  local k v
  while read -r k v; do
    [[ $k == rchar: ]] && read=$v && return 0
  done 2>/dev/null <"/proc/$1/io"
  return 1
}

# Signals the program once it has written $1 bytes ("N%": N% of the file's
# size) since it was given the keys.
signal_amid_write() {
  local want=$1 sig=$2 file=$3 pid inode size from deadline
  shift 3
  pid=$(program_pid)
  [[ -n $pid ]] || fail "no program to signal"
  inode=$(stat -c %i -- "$work/project/$file") || fail "no file $file"
  size=$(stat -c %s -- "$work/project/$file")
  [[ $want == *% ]] && want=$((size * ${want%\%} / 100))
  written_by "$pid" || fail "no program to signal"
  from=$written
  eval "tmux -L \"\$sock\" send-keys -t e2e $*"
  deadline=$((SECONDS + limit))
  while written_by "$pid" && ((written < from + want)); do
    ((SECONDS < deadline)) || fail "nothing was written after: $*"
  done
  kill -s STOP "$pid" || fail "the program ended before it wrote $file"
  written_by "$pid"
  if [[ $(stat -c %i -- "$work/project/$file") != "$inode" ]] || ((written - from >= size)); then
    kill -s CONT "$pid"
    fail "the write of $file ended before the signal could land in it ($((written - from)) bytes written)"
  fi
  kill -s "$sig" "$pid"
  kill -s CONT "$pid"
}

# Stops process $1 and waits until each of its threads has stopped; false
# once it has gone.
stop_program() {
  local t state deadline=$((SECONDS + limit))
  kill -s STOP "$1" 2>/dev/null || return 1
  for t in /proc/"$1"/task/*; do
    while read -r state <"$t/stat" 2>/dev/null; do
      state=${state##*) }
      [[ ${state:0:1} == [TtZX] ]] && break
      ((SECONDS < deadline)) || return 1
    done
  done
  [[ -d /proc/$1 ]]
}

# Runs shell command $3 while the program is stopped amid its read of file
# $2, once it has read $1 percent of that file's size more. The program goes
# on in short steps, so that a fast read cannot end unseen however busy the
# machine.
amid_read() {
  local share=$1 file=$2 cmd=$3 pid path size from last fd open="" deadline
  until_true has_program || fail "no program to read $file"
  pid=$(program_pid)
  path=$(realpath -- "$work/project/$file")
  size=$(stat -c %s -- "$path") || fail "no file $file"
  # Each step lets the program go on until it has read more, and stops it
  # again as soon as this shell sees that. Let go on, the program does not
  # take the processor from this shell, so that a step is short however
  # busy the machine.
  chrt --batch --all-tasks --pid 0 "$pid" || fail "the program cannot be made to yield to the test"
  stop_program "$pid" && read_by "$pid" || fail "no program to read $file"
  from=$read
  deadline=$((SECONDS + limit))
  while ((read < from + size * share / 100)); do
    ((SECONDS < deadline)) || { kill -s CONT "$pid"; fail "$file was not read"; }
    last=$read
    kill -s CONT "$pid"
    while read_by "$pid" && ((read == last && SECONDS < deadline)); do :; done
    stop_program "$pid" && read_by "$pid" || fail "the program ended before it read $file"
  done
  for fd in /proc/"$pid"/fd/*; do
    [[ $(readlink -- "$fd") == "$path" ]] && open=1 && break
  done
  if [[ -z $open ]]; then
    kill -s CONT "$pid"
    fail "the read of $file ended before the write could land in it"
  fi
  (cd "$work/project" && /bin/sh -c "$cmd") || {
    kill -s CONT "$pid"
    fail "shell step failed: $cmd"
  }
  kill -s CONT "$pid"
}
has_program() { [[ -n $(program_pid) ]]; }
signal_amid_rescue() {
  local sig=$1 bytes=$2 pid from deadline
  pid=$(program_pid)
  [[ -n $pid ]] || fail "no program to signal"
  written_by "$pid" || fail "no program to signal"
  from=$written
  kill -s "$sig" "$pid"
  deadline=$((SECONDS + limit))
  while written_by "$pid" && ((written < from + bytes)); do
    ((SECONDS < deadline)) || fail "the rescue wrote nothing after the first $sig"
  done
  kill -s STOP "$pid" || fail "the program ended before it wrote $bytes bytes"
  kill -s "$sig" "$pid"
  kill -s CONT "$pid"
}

while IFS= read -r line || [[ -n $line ]]; do
  [[ -z ${line// /} || $line == \#* ]] && continue
  line=${line//@MARK@/$E2E_MARK}
  line=${line//@HOME@/$work/home}
  verb=${line%% *}
  rest=""
  [[ $line == *" "* ]] && rest=${line#* }
  case $verb in
    start) eval "start $rest" ;;
    key) eval "tmux -L \"\$sock\" send-keys -t e2e $rest" ;;
    type) tmux -L "$sock" send-keys -t e2e -l -- "$rest" ;;
    wait) until_true shows "$rest" || fail "never showed: $rest" ;;
    any) until_true shows_any "$rest" || fail "showed none of: $rest" ;;
    agrees)
      read -r file versions <<<"$rest"
      # shellcheck disable=SC2086 # the versions are words
      until_true agrees_now "$work/project/$file" $versions ||
        fail "a window without unsaved changes stands over $file, which it does not hold ($(end_of "$work/project/$file"), $(wc -c <"$work/project/$file") bytes)"
      ;;
    within)
      secs=${rest%% *}
      text=${rest#* }
      limit=$secs until_true shows "$text" || fail "did not show within $secs s: $text"
      ;;
    repeat)
      [[ $rest == *" until "* ]] || fail "repeat without until: $line"
      repeat_until "${rest%% until *}" "${rest#* until }" || fail "never showed: ${rest#* until }"
      ;;
    shell) (cd "$work/project" && E2E_PID=$(program_pid) /bin/sh -c "$rest") || fail "shell step failed: $rest" ;;
    needs)
      if ! (cd "$work/project" && /bin/sh -c "$rest") >/dev/null 2>&1; then
        echo "skip $name: cannot be tried here ($rest failed)"
        exit 0
      fi
      ;;
    gone) until_true hides "$rest" || fail "still shows: $rest" ;;
    exited)
      until_true ended || fail "did not exit"
      got=$(cat "$work/status")
      [[ $got == "$rest" ]] || fail "exit status $got, want $rest"
      ;;
    restored)
      alt=$(tmux -L "$sock" display-message -p -t e2e '#{alternate_on}')
      [[ $alt == 0 ]] || fail "terminal left on the alternate screen"
      ;;
    hangup) tmux -L "$sock" kill-pane -t e2e ;;
    signal)
      pid=$(program_pid)
      [[ -n $pid ]] || fail "no program to signal"
      kill -s "$rest" "$pid"
      ;;
    signal-amid-write) eval "signal_amid_write 1048576 $rest" ;;
    signal-amid-write-at) eval "signal_amid_write ${rest%% *}% ${rest#* }" ;;
    amid-read)
      read -r share file cmd <<<"$rest"
      amid_read "$share" "$file" "$cmd"
      ;;
    exists) until_true test -e "$work/project/$rest" || fail "never made: $rest" ;;
    held) held=" $(printf '%q' "$work/held")" ;;
    signal-amid-write) eval "signal_amid_write $rest" ;;
    signal-amid-rescue) eval "signal_amid_rescue $rest" ;;
    stderr) errors=" 2>$(printf '%q' "$work/$rest")" ;;
    sleep) sleep "$rest" ;;
    env) extra_env+=" $(printf '%q' "$rest")" ;;
    limit)
      read -r lname lvalue <<<"$rest"
      wrapper+=" prlimit --$lname=$lvalue --"
      ;;
    slow-disk)
      # LeakSanitizer cannot look at a process being traced.
      extra_env+=" ASAN_OPTIONS=detect_leaks=0"
      wrapper+=" strace -f -o /dev/null --seccomp-bpf -e trace=pread64 -e inject=pread64:delay_exit=$((rest * 1000)) --"
      ;;
    unprivileged)
      if ((EUID == 0)); then
        chmod 711 "$work"
        chown -R 65534:65534 "$work/home" "$work/config"
        wrapper+=" setpriv --reuid=65534 --regid=65534 --clear-groups --"
      fi
      ;;
    size) read -r cols rows <<<"$rest" ;;
    paste)
      tmux -L "$sock" set-buffer -b e2e -- "$(printf '%b' "$rest")"
      tmux -L "$sock" paste-buffer -p -d -b e2e -t e2e
      ;;
    never) shows "$rest" && fail "shows: $rest" ;;
    proc) until_true running "$rest" || fail "not running: $rest" ;;
    noproc) until_true stopped "$rest" || fail "still running: $rest" ;;
    fresh) fresh ;;
    *) fail "unknown step: $line" ;;
  esac
done <"$case_dir/script"

if [[ -d $case_dir/out ]]; then
  while IFS= read -r -d '' f; do
    rel=${f#"$case_dir/out/"}
    cmp -s "$f" "$work/project/$rel" || fail "file $rel differs: $(od -c "$work/project/$rel" 2>&1 | head -5)"
  done < <(find "$case_dir/out" -type f -print0)
fi
echo "ok $name"
