#!/usr/bin/env bash
# Xvfb's only OpenGL is Mesa's software rasteriser: the game draws there with SDL's software
# renderer on the window's own pixels, so that libLLVM is never loaded, and with no audio
# device SDL_mixer is not loaded either. Told to use SDL's GL renderer (SDL_RENDER_DRIVER),
# it does, and the board and the buttons of level 12 look the same either way.
#   software_rasteriser.sh XMARKS_PROGRAM
set -euo pipefail
program=$1
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
work=$(mktemp -d)
trap 'kill "${game:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 10 number <&3 || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$number"
# No sound device answers here, whatever the machine has.
export SDL_AUDIODRIVER=no-such-audio

# Level 12 in the window, on its own until it has drawn; its maps, its picture and where
# the window stands (X, Y, WIDTH, HEIGHT).
play() {
  local name=$1
  shift
  XDG_STATE_HOME="$work/state" XMARKS_SCORE_URL="http://127.0.0.1:9/api/v2/" XMARKS_FRAME_NOTE=1 \
    "$@" "$program" --level 12 2>"$work/stderr" &
  game=$!
  window=$(timeout 10 xdotool search --sync --name "X Marks" | head -n 1) || { echo "no window"; cat "$work/stderr"; exit 1; }
  sleep 2
  cp "/proc/$game/maps" "$work/maps"
  xdotool getwindowgeometry --shell "$window" >"$work/geometry"
  xwd -root -silent | convert xwd:- "$work/$name.png"
  kill -TERM "$game"
  wait "$game" || { echo "the game ended with status $? when told to stop"; cat "$work/stderr"; exit 1; }
  game=
}
loaded() { if grep -q "$1" "$work/maps"; then echo yes; else echo no; fi; }

play software env
renderer=$(grep -o '(.* renderer)' "$work/stderr" || true)
[[ $renderer == "(software renderer)" ]] || { echo "drew with $renderer, not SDL's software renderer"; cat "$work/stderr"; exit 1; }
[[ $(loaded libLLVM) == no ]] || { echo "libLLVM was loaded with the software renderer"; exit 1; }
[[ $(loaded libSDL2_mixer) == no ]] || { echo "SDL_mixer was loaded with no audio device open"; exit 1; }

play gl env SDL_RENDER_DRIVER=opengl
renderer=$(grep -o '(.* renderer)' "$work/stderr" || true)
[[ $renderer == "(opengl renderer)" ]] || { echo "SDL_RENDER_DRIVER=opengl drew with $renderer"; exit 1; }

# The board's 8 × 8 cells and the two rows of buttons under it, as pixels of the screen: the
# canvas (900 × 1600 units) fills the window.
eval "$(cat "$work/geometry")"
region() { # x y w h in canvas units
  echo "$((WIDTH * $3 / 900))x$((WIDTH * $4 / 900))+$((X + WIDTH * $1 / 900))+$((Y + WIDTH * $2 / 900))"
}
for part in "board 50 380 800 800" "buttons 50 1180 800 360"; do
  read -r name x y w h <<<"$part"
  box=$(region "$x" "$y" "$w" "$h")
  convert "$work/software.png" -crop "$box" +repage "$work/software-$name.png"
  convert "$work/gl.png" -crop "$box" +repage "$work/gl-$name.png"
  differ=$(compare -metric AE -fuzz 6% "$work/software-$name.png" "$work/gl-$name.png" null: 2>&1 || true)
  if [[ ! $differ =~ ^[0-9]+$ ]] || ((differ > 50)); then
    echo "the $name differs between the software and the GL renderer: $differ pixels"
    exit 1
  fi
done
echo "the software renderer drew level 12 as GL draws it, without libLLVM or SDL_mixer"
