# Puts the cursor on row 5, column 9, asks the terminal where it is, reads
# the answer up to its final R in raw mode and prints it without the ESC.
saved=$(stty -g)
stty raw -echo
printf '\033[5;9H\033[6n'
answer=
while :; do
  c=$(dd bs=1 count=1 2>/dev/null)
  answer="$answer$c"
  [ "$c" = R ] && break
done
stty "$saved"
printf 'cursor at %s\n' "$(printf '%s' "$answer" | tr -d '\033')"
