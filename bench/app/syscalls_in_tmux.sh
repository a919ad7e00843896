#!/usr/bin/env bash
# End to end: the system calls the editor's main thread makes, counted by
# strace while the editor runs in a tmux pane of 200x50 with 20 files open,
# named relative to the project folder and lying 8 folders down in it:
#
#   per typed key:   letters typed one at a time into the top window, each
#                    waited for on screen before the next;
#   per save:        F2 on that window;
#   per reload:      another program rewrites that file, and the editor
#                    reads it again;
#   per second:      while a terminal window of the editor runs `yes`.
#
# And the calls of the editor's other threads (the file watcher's) per
# second, while it waits for a key.
#
# Each figure is split into the status reads (stat, lstat, fstat,
# newfstatat, statx), the reads of the working directory (getcwd) and the
# rest. The editor runs without a language server, with a private HOME. It
# only measures and prints; it fails only when a figure could not be taken.
#
#   syscalls_in_tmux.sh BINARY
set -euo pipefail

bin=$(realpath "$1")
keys=${KEYS:-40}
seconds=${SECONDS_PRINTING:-5}
work=$(mktemp -d)
sock="zavro-bench-calls-$$"
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  # A program the server's end took down may still be writing there for a
  # moment: a few tries.
  for _ in {1..10}; do
    rm -rf "$work" 2>/dev/null && return
    sleep 0.2
  done
  rm -rf "$work"
}
trap cleanup EXIT

deep=a/b/c/d/e/f/g/h
mkdir -p "$work/project/$deep"
files=()
for i in $(seq -w 0 19); do
  printf 'def f%s(x):\n    return x + %s\n' "$i" "$i" >"$work/project/$deep/m$i.py"
  files+=("$deep/m$i.py")
done

screen() { tmux -L "$sock" capture-pane -p -t bench 2>/dev/null; }
until_shows() {
  local deadline=$((SECONDS + 120))
  while ((SECONDS < deadline)); do
    if screen | grep -qE -- "$1"; then return 0; fi
    sleep 0.02
  done
  echo "timed out waiting for $1" >&2
  screen >&2
  return 1
}

tmux -L "$sock" -f /dev/null new-session -d -s bench -x 200 -y 50 \
  "cd $work/project && exec env -i PATH=\"\$PATH\" TERM=xterm-256color HOME=$work XDG_CONFIG_HOME=$work \
   SHELL=/bin/sh PS1='$ ' LANG=C.UTF-8 strace -f -ff -o $work/trace $bin -no-lsp ${files[*]}"
until_shows 'F10 Menu'
until_shows 'm19.py'
tracer=$(tmux -L "$sock" display-message -p -t bench '#{pane_pid}')
editor=$(ps -o pid= --ppid "$tracer" | head -1 | tr -d ' ')
main="$work/trace.$editor"
[[ -f $main ]] || { echo "no trace of the editor's main thread" >&2; exit 1; }

# The main thread's calls so far, one line each: the name before "(".
calls() { grep -oE '^[a-z_0-9]+\(' "$main" | tr -d '('; }
# The other threads' calls so far.
others() { for t in "$work"/trace.*; do [[ $t == "$main" ]] || grep -oE '^[a-z_0-9]+\(' "$t"; done | tr -d '('; }
count() { calls | wc -l; }
# The calls from line $1 on, as "total status getcwd".
split_from() {
  calls | tail -n +"$(($1 + 1))" | awk '
    { n++ }
    /^(stat|lstat|fstat|newfstatat|statx)$/ { s++ }
    /^getcwd$/ { g++ }
    END { printf "%d %d %d\n", n, s, g }'
}
# Waits until the main thread has made no call for a while: what is left of
# the previous step is not counted in the next.
settle() {
  local last now
  last=$(count)
  while :; do
    sleep 0.5
    now=$(count)
    ((now == last)) && return 0
    last=$now
  done
}
show() {
  local what=$1 n=$2 total=$3 stat=$4 cwd=$5
  awk -v w="$what" -v n="$n" -v t="$total" -v s="$stat" -v g="$cwd" 'BEGIN {
    printf "  %-28s %8.1f calls  (%.1f status reads, %.1f getcwd, %.1f other)\n", w, t / n, s / n, g / n, (t - s - g) / n }'
}

echo "system calls of the editor's main thread, 20 files open 8 folders down, 200x50 tmux pane:"

settle
start=$(count)
for ((k = 1; k <= keys; k++)); do
  tmux -L "$sock" send-keys -t bench -l -- x
  until_shows " 1:$((k + 1)) "
done
settle
read -r total stat cwd < <(split_from "$start")
show "per typed key" "$keys" "$total" "$stat" "$cwd"

start=$(count)
tmux -L "$sock" send-keys -t bench F2
until_shows 'Saved m19.py'
settle
read -r total stat cwd < <(split_from "$start")
# The save counted must have saved the text typed.
want=$(printf '%sdef f19(x):\n    return x + 19\n.' "$(printf 'x%.0s' $(seq "$keys"))")
if [[ $(cat "$work/project/$deep/m19.py"; printf .) != "$want" ]]; then
  echo "FAIL: m19.py does not hold the text saved:" >&2
  od -c "$work/project/$deep/m19.py" | head >&2
  exit 1
fi
show "per save (F2)" 1 "$total" "$stat" "$cwd"

start=$(count)
printf 'def f19(x):\n    return x - 19\n' >"$work/project/$deep/m19.py.new"
mv "$work/project/$deep/m19.py.new" "$work/project/$deep/m19.py"
until_shows 'Reloaded m19.py'
settle
read -r total stat cwd < <(split_from "$start")
show "per reload" 1 "$total" "$stat" "$cwd"

before=$(others | wc -l)
t0=$(date +%s%N)
sleep "$seconds"
t1=$(date +%s%N)
read -r total stat cwd < <(others | tail -n +"$((before + 1))" | awk '
  { n++ } /^(stat|lstat|fstat|newfstatat|statx)$/ { s++ } /^getcwd$/ { g++ }
  END { printf "%d %d %d\n", n, s, g }')
ms=$(((t1 - t0) / 1000000))
awk -v t="$total" -v s="$stat" -v g="$cwd" -v ms="$ms" 'BEGIN {
  printf "  %-28s %8.0f calls  (%.0f status reads, %.0f getcwd, %.0f other)\n", "other threads, idle, per s",
    t * 1000 / ms, s * 1000 / ms, g * 1000 / ms, (t - s - g) * 1000 / ms }'

tmux -L "$sock" send-keys -t bench F8
until_shows '═ sh ═'
settle
tmux -L "$sock" send-keys -t bench -l -- yes
tmux -L "$sock" send-keys -t bench Enter
until_shows '^.*║y +'
sleep 1
start=$(count)
t0=$(date +%s%N)
sleep "$seconds"
t1=$(date +%s%N)
read -r total stat cwd < <(split_from "$start")
ms=$(((t1 - t0) / 1000000))
awk -v t="$total" -v s="$stat" -v g="$cwd" -v ms="$ms" 'BEGIN {
  printf "  %-28s %8.0f calls  (%.0f status reads, %.0f getcwd, %.0f other)\n", "per second while yes prints",
    t * 1000 / ms, s * 1000 / ms, g * 1000 / ms, (t - s - g) * 1000 / ms }'
tmux -L "$sock" send-keys -t bench C-c
