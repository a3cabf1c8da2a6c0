#!/usr/bin/env bash
# A teacher's three levels (levels/first-lesson.json) played in a real window under Xvfb with
# keys typed by xdotool, as a child at a keyboard plays them: a name, Enter, then each level's
# winning presses one at a time once the piece has come to rest. Every win must reach a real
# score service (xmarks-server on SQLite), into the class the teacher made for it (the game
# given the class's score address), with the level's number in the pack, and the game
# must end on the finish screen, whose picture is kept for a person to look at.
#   teacher_levels.sh XMARKS_PROGRAM XMARKS_SERVER LEVEL_FILE [PICTURE]
set -euo pipefail
program=$1 server=$2 levels=$3 picture=${4:-}
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
work=$(mktemp -d)
trap 'kill "${game:-}" "${service:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 10 number <&3 || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$number"

# The score service on a free port: another program may take the one tried, so a few are.
port=
for _ in 1 2 3 4 5; do
  try=$((20000 + RANDOM % 40000))
  "$server" --port "$try" --db "$work/scores.sqlite" >"$work/server.out" 2>"$work/server.err" &
  service=$!
  for _ in $(seq 100); do grep -q ' at http://' "$work/server.out" && break; kill -0 "$service" 2>/dev/null || break; sleep 0.05; done
  if grep -q ' at http://' "$work/server.out"; then port=$try; break; fi
  kill "$service" 2>/dev/null || true
done
[[ -n "$port" ]] || { echo "the score service did not start"; cat "$work/server.err"; exit 1; }
address="http://127.0.0.1:$port"
# The teacher's class, and the address it gives for the desktop game.
class_address=$("$server" class add "5B" --origin "$address" --db "$work/scores.sqlite" |
  sed -n 's/^score address for the desktop game: //p')
[[ "$class_address" == "$address"/c/*/api/v2/ ]] || { echo "class add gave no score address: '$class_address'"; exit 1; }

# The winning presses of each level, as `xmarks level check` prints them: "1 10 UUUUURRRRR won".
mapfile -t rows < <("$program" level check "$levels" | grep -E '^[0-9]+ [0-9]+ [UDLR]+ won$')
[[ ${#rows[@]} -eq 3 ]] || { echo "expected three levels won by the solver, got: ${rows[*]}"; exit 1; }

XDG_STATE_HOME="$work/state" XMARKS_SCORE_URL="$class_address" "$program" --mute --levels "$levels" \
  2>"$work/stderr" &
game=$!
window=$(timeout 10 xdotool search --sync --name "X Marks" | head -n 1) || { echo "no window"; cat "$work/stderr"; exit 1; }
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 0.5
xdotool type --delay 30 "Ada"
xdotool key Return
sleep 1

declare -A key=([U]=Up [D]=Down [L]=Left [R]=Right)
first=1
for row in "${rows[@]}"; do
  presses=$(cut -d' ' -f3 <<<"$row")
  if ((first)); then
    # A child who asks for a hint first, waits, and then makes the press it shows.
    xdotool key t
    sleep 1.5
    first=0
  fi
  for ((i = 0; i < ${#presses}; ++i)); do
    xdotool key "${key[${presses:i:1}]}"
    sleep 0.6  # a glide of up to two cells takes 0.4 s
  done
  sleep 3  # the win's two seconds, then the next level's lay-out
done

kill -0 "$game" 2>/dev/null || { wait "$game" || true; echo "the game ended while it was played"; cat "$work/stderr"; exit 1; }
if [[ -n "$picture" ]]; then
  xwd -root -display "$DISPLAY" -silent | convert xwd:- "$picture"
fi
kill -TERM "$game"
wait "$game" || { echo "the game ended with status $? when told to stop"; cat "$work/stderr"; exit 1; }
game=
if grep -q '^error' "$work/stderr"; then echo "the game wrote error lines:"; grep '^error' "$work/stderr"; exit 1; fi

# Each level once, by its number in the pack, under the name typed, in the class.
class_path=${class_address#"$address"}
exec 5<>"/dev/tcp/127.0.0.1/$port"
printf 'GET %sscores?name=Ada HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' "$class_path" >&5
scores=$(cat <&5)
levels_won=$(grep -o '"level":[0-9]*' <<<"$scores" | cut -d: -f2 | sort -n | tr '\n' ' ')
if [[ "$levels_won" != "1 2 3 " ]]; then
  echo "the score service holds levels '$levels_won' for Ada, expected '1 2 3 '"; echo "$scores"; cat "$work/stderr"; exit 1
fi
# The class page shows what Ada played: each level of the pack in the grid, and her hint on the
# first level followed.
exec 6<>"/dev/tcp/127.0.0.1/$port"
printf 'GET %sclass HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' "${class_path%api/v2/}" >&6
page=$(cat <&6)
for want in '>Ada</a>' 'Level 1: won in' 'Level 2: won in' 'Level 3: won in' '1 hint'; do
  grep -qF -- "$want" <<<"$page" || { echo "the class page does not say '$want'"; echo "$page" | tail -c 3000; exit 1; }
done
echo "three levels of a teacher's file won in the window, each posted into the class by its number: $levels_won; the class page shows her play"
