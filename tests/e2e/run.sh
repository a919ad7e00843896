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
#                        the write ended first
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
#                        as another program would while the editor runs
#     env NAME=VALUE     adds a variable to the editor's environment (before
#                        start)
#     stderr NAME        the editor's standard error goes to the file NAME
#                        beside the working directory (../NAME in shell
#                        steps) rather than to the terminal (before start)
#     limit NAME VALUE   starts the editor under a resource limit, as prlimit
#                        names it: "limit fsize 1048576" is ulimit -f's limit
#                        on the size of a file, in bytes (before start)
#     unprivileged       starts the editor as a user without privileges: as
#                        nobody when the case runs as root (its HOME and XDG
#                        folders given to nobody, the working directory left
#                        root's), else as the user running it (before start)
#     size W H           the terminal's columns and rows (before start)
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
# HOME, ../home in shell steps).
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
TERM=xterm-256color HOME=$(printf '%q' "$work/home") XDG_CONFIG_HOME=$(printf '%q' "$work/config") LANG=C.UTF-8$extra_env$wrapper \
$(printf '%q' "$bin")$args$errors; echo \$? > $(printf '%q' "$work/status"); exec env --default-signal=HUP sleep 600"
  tmux -L "$sock" set-option -t e2e remain-on-exit on >/dev/null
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

signal_amid_write() {
  local sig=$1 file=$2 pid inode from deadline
  shift 2
  pid=$(program_pid)
  [[ -n $pid ]] || fail "no program to signal"
  inode=$(stat -c %i -- "$work/project/$file") || fail "no file $file"
  written_by "$pid" || fail "no program to signal"
  from=$written
  eval "tmux -L \"\$sock\" send-keys -t e2e $*"
  deadline=$((SECONDS + limit))
  while written_by "$pid" && ((written < from + 1048576)); do
    ((SECONDS < deadline)) || fail "nothing was written after: $*"
  done
  kill -s STOP "$pid" || fail "the program ended before it wrote $file"
  if [[ $(stat -c %i -- "$work/project/$file") != "$inode" ]]; then
    kill -s CONT "$pid"
    fail "the write of $file ended before the signal could land in it"
  fi
  kill -s "$sig" "$pid"
  kill -s CONT "$pid"
}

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
    shell) (cd "$work/project" && /bin/sh -c "$rest") || fail "shell step failed: $rest" ;;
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
    signal-amid-write) eval "signal_amid_write $rest" ;;
    signal-amid-rescue) eval "signal_amid_rescue $rest" ;;
    stderr) errors=" 2>$(printf '%q' "$work/$rest")" ;;
    sleep) sleep "$rest" ;;
    env) extra_env+=" $(printf '%q' "$rest")" ;;
    limit)
      read -r lname lvalue <<<"$rest"
      wrapper+=" prlimit --$lname=$lvalue --"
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
