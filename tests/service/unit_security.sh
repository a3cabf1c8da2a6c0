#!/usr/bin/env bash
# The system unit keeps xmarks-server to what a web service needs: systemd's own security
# review of it, offline, rates its exposure at 2.0 or less ("OK"); it was 1.2 when written.
#   unit_security.sh UNIT_TEMPLATE XMARKS_SERVER
set -euo pipefail
template=$1 program=$2
command -v systemd-analyze >/dev/null || { echo "no systemd-analyze here"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sed "s|@XMARKS_SERVER_PROGRAM@|$program|" "$template" > "$dir/xmarks-server.service"
report=$(systemd-analyze security --offline=yes "$dir/xmarks-server.service" 2>&1)
level=$(sed -n 's/.*Overall exposure level for xmarks-server.service: \([0-9.]*\).*/\1/p' <<<"$report")
echo "exposure $level"
[[ -n "$level" ]] || { echo "$report"; exit 1; }
awk -v l="$level" 'BEGIN { exit !(l <= 2.0) }' || { grep '✗' <<<"$report"; exit 1; }
