#!/usr/bin/env bash
# The comparison's own failure, on a stand-in program that echoes its question: against its
# own digest the comparison passes; against a digest with one group's line changed it fails,
# names that group alone and prints what the group's commands print now.
set -euo pipefail
compare=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#!/bin/sh\necho "answer to $*"\n' > "$work/xmarks"
chmod +x "$work/xmarks"

fail() { echo "$1"; cat "$work/out"; exit 1; }

bash "$compare" --digest --sample "$work/xmarks" > "$work/digest"
bash "$compare" --against "$work/digest" --sample "$work/xmarks" > "$work/out" ||
  fail "the comparison fails against its own digest:"

sed 's/^level 20 .*/level 20 0000/' "$work/digest" > "$work/changed"
if bash "$compare" --against "$work/changed" --sample "$work/xmarks" > "$work/out"; then
  fail "the comparison passes against a digest with level 20 changed:"
fi
grep -qx '== level 20: its digest was 0000 and is now [0-9a-f]*' "$work/out" || fail "level 20 is not named:"
[[ $(grep -c '^== ' "$work/out") == 1 ]] || fail "groups other than level 20 are named:"
grep -qxF '$ xmarks replay --level 20 --presses LLLL --seed 7' "$work/out" &&
  grep -qxF 'answer to replay --level 20 --presses LLLL --seed 7' "$work/out" ||
  fail "level 20's commands and answers are not printed:"
