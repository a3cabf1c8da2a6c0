#!/usr/bin/env bash
# F11 on a bare X server, with no window manager (as on a kiosk): the game must cover the
# whole screen with the whole canvas (the wide one, on this wide screen), and a second F11 must
# give back the window as it was.
# Checked on screenshots of the screen itself, as a player would see it.
#   full_screen.sh XMARKS_PROGRAM
set -euo pipefail
program=$1
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"  # see quick_keys.sh
work=$(mktemp -d)
trap 'kill "${game:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
width=1024 height=768

exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 ${width}x${height}x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 10 number <&3 || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$number"

XDG_STATE_HOME="$work/state" XMARKS_SCORE_URL="http://127.0.0.1:9/api/v2/" \
  "$program" --mute --level 1 2>"$work/stderr" &
game=$!
window=$(timeout 10 xdotool search --sync --name "X Marks" | head -n 1) || { echo "no window"; cat "$work/stderr"; exit 1; }
xdotool windowfocus --sync "$window" 2>/dev/null || true

fail() { echo "$1"; cat "$work/stderr"; exit 1; }
geometry() { xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y|WIDTH|HEIGHT)=' | tr '\n' ' '; }
shoot() { xwd -root -silent | convert xwd:- "$work/$1.png"; }
# A pixel of a screenshot as "R G B", 0 to 255 each.
pixel() {
  convert "$work/$1.png" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info:
}
# The canvas is light (the sky behind the board); the bars beside it are dark but drawn;
# the screen where no window is stays black.
light() { local r g b; read -r r g b <<<"$(pixel "$1" "$2" "$3")"; ((r + g + b > 3 * 128)) || fail "$4: ($2,$3) is $r $g $b, not the canvas"; }
bar() { local r g b; read -r r g b <<<"$(pixel "$1" "$2" "$3")"; ((r + g + b > 0 && r + g + b < 3 * 128)) || fail "$4: ($2,$3) is $r $g $b, not the bars"; }
bare() { [[ "$(pixel "$1" "$2" "$3")" == "0 0 0" ]] || fail "$4: ($2,$3) is $(pixel "$1" "$2" "$3"), not the bare screen"; }

sleep 1
before=$(geometry)
shoot windowed
eval "$before"
bare windowed 2 $((height / 2)) "before F11"

xdotool key F11
sleep 1
eval "$(geometry)"
((X == 0 && Y == 0 && WIDTH == width && HEIGHT == height)) || fail "after F11 the window is at $(geometry), not the whole ${width}x${height} screen"
shoot full
# The screen is wide (4:3), so the game turns sideways: its wide canvas keeps its shape
# (1600 x 900), as wide as the screen and centred, with bars above and below.
canvas=$((width * 900 / 1600)) top=$(((height - width * 900 / 1600) / 2))
light full 4 $((top + 4)) "after F11, the canvas's top-left corner"
light full $((width - 5)) $((top + 4)) "after F11, the canvas's top-right corner"
light full 4 $((top + canvas - 5)) "after F11, the canvas's bottom-left corner"
light full $((width - 5)) $((top + canvas - 5)) "after F11, the canvas's bottom-right corner"
bar full $((width / 2)) 2 "after F11, the top edge of the screen"
bar full $((width / 2)) $((height - 3)) "after F11, the bottom edge of the screen"

xdotool key F11
sleep 1
[[ "$(geometry)" == "$before" ]] || fail "after a second F11 the window is at $(geometry), not back at $before"
shoot again
eval "$before"
bare again 2 $((height / 2)) "after a second F11"
# The window shows what it showed before F11, pixel for pixel but for a few: upright again,
# everything beside the board is back where it was.
differ=$(compare -metric AE -fuzz 10% -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$work/windowed.png" "$work/again.png" null: 2>&1 || true)
((${differ%%.*} < WIDTH * HEIGHT / 100)) || fail "after a second F11 the window differs from before in $differ pixels"

kill -0 "$game" 2>/dev/null || fail "the game ended"
kill -TERM "$game"
status=0
wait "$game" || status=$?
game=
((status == 0)) || fail "the game ended with status $status when told to stop"
if grep -q '^error' "$work/stderr"; then fail "the game wrote error lines"; fi
echo "F11 covered the bare screen with the whole canvas, and a second F11 gave the window back"
