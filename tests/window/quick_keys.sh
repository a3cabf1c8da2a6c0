#!/usr/bin/env bash
# The game in a real window under Xvfb, driven by xdotool at a key repeat's pace: a name,
# then Enter, R and Down 17 ms apart (the board's first frames), then a few seconds of keys
# mashed at random across every screen. The game must still be running, end cleanly when
# told to, and have written no error line.
#   quick_keys.sh XMARKS_PROGRAM
set -euo pipefail
program=$1
# Under the sanitizers: the window's system libraries (D-Bus, the X client) keep memory for
# the life of the process, which the leak check would count; the headless suite checks ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
work=$(mktemp -d)
trap 'kill "${game:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

# A display of its own: Xvfb picks a free number and writes it to the pipe.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 10 number <&3 || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$number"

# Its own state folder, so that unsent scores land there and not in the player's home.
XDG_STATE_HOME="$work/state" XMARKS_SCORE_URL="http://127.0.0.1:9/api/v2/" \
  "$program" --mute 2>"$work/stderr" &
game=$!
window=$(timeout 10 xdotool search --sync --name "X Marks" | head -n 1) || { echo "no window"; cat "$work/stderr"; exit 1; }
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 0.5

xdotool type --delay 30 "Ada"
xdotool key --delay 17 Return r Down
sleep 0.5
kill -0 "$game" 2>/dev/null || { wait "$game" || echo "the game ended with status $? after Enter, R, Down"; cat "$work/stderr"; exit 1; }

keys=(Up Down Left Right r b h Escape Return)
RANDOM=110
mash=()
for _ in $(seq 300); do mash+=("${keys[RANDOM % ${#keys[@]}]}"); done
xdotool key --delay 8 "${mash[@]}"
sleep 0.5
kill -0 "$game" 2>/dev/null || { wait "$game" || echo "the game ended with status $? while keys were mashed"; cat "$work/stderr"; exit 1; }

kill -TERM "$game"
status=0
wait "$game" || status=$?
game=
if [[ $status -ne 0 ]]; then echo "the game ended with status $status when told to stop"; cat "$work/stderr"; exit 1; fi
if grep -q '^error' "$work/stderr"; then echo "the game wrote error lines:"; grep '^error' "$work/stderr"; exit 1; fi
echo "the window took Enter, R, Down 17 ms apart and 300 mashed keys"
