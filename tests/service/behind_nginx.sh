#!/usr/bin/env bash
# xmarks-server behind docs/nginx-xmarks.conf, the README's example, as a school would run it:
# an nginx of the test's own on HTTPS (a certificate made here for 127.0.0.1) in front of the
# server on 127.0.0.1 with a class. The example file itself is what nginx runs, with only its
# ports, certificate and upstream port put in, so that what the README shows is what is tested.
#   behind_nginx.sh EXAMPLE_CONF XMARKS_SERVER
set -euo pipefail
example=$1 server=$2
command -v nginx >/dev/null || { echo "no nginx here"; exit 77; }
for tool in curl openssl; do command -v "$tool" >/dev/null || { echo "no $tool here"; exit 77; }; done

dir=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for log in "$dir"/*.log; do [[ -s $log ]] && { echo "--- $log"; tail -n 20 "$log"; }; done
  exit 1
}

# A port of 127.0.0.1 that nothing answers on.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}
app=$(free_port) https=$(free_port) plain=$(free_port)
while [[ $https == "$app" ]]; do https=$(free_port); done
while [[ $plain == "$app" || $plain == "$https" ]]; do plain=$(free_port); done
site="https://127.0.0.1:$https"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>"$dir/openssl.err" || fail "openssl made no certificate: $(tail -n 3 "$dir/openssl.err")"

# The example with this run's ports and certificate; each put-in is checked, so that an
# example of another shape fails here rather than running something else.
sed -e "s|listen 443 ssl;|listen 127.0.0.1:$https ssl;|" \
    -e "s|listen 80;|listen 127.0.0.1:$plain;|" \
    -e "s|ssl_certificate .*;|ssl_certificate $dir/cert.pem;|" \
    -e "s|ssl_certificate_key .*;|ssl_certificate_key $dir/key.pem;|" \
    -e "s|proxy_pass http://127.0.0.1:8080;|proxy_pass http://127.0.0.1:$app;|" \
    "$example" > "$dir/xmarks.conf"
for put in "listen 127.0.0.1:$https ssl;" "listen 127.0.0.1:$plain;" "ssl_certificate $dir/cert.pem;" \
           "ssl_certificate_key $dir/key.pem;" "proxy_pass http://127.0.0.1:$app;"; do
  grep -qF "$put" "$dir/xmarks.conf" || fail "the example has no line to become \"$put\""
done
mkdir -p "$dir/temp"
{
  # As root, nginx's workers would be "nobody", who may not read this folder.
  [[ $(id -u) == 0 ]] && echo "user root;"
  cat <<EOF
daemon off;
pid $dir/nginx.pid;
error_log $dir/nginx.log;
events {}
http {
    access_log $dir/access.log;
    client_body_temp_path $dir/temp/body;
    proxy_temp_path $dir/temp/proxy;
    fastcgi_temp_path $dir/temp/fastcgi;
    uwsgi_temp_path $dir/temp/uwsgi;
    scgi_temp_path $dir/temp/scgi;
    include $dir/xmarks.conf;
}
EOF
} > "$dir/nginx.conf"

db="$dir/scores.sqlite"
code=$("$server" class add 5B --origin "$site" --db "$db" | sed -n 's/^class "5B": code \([0-9A-Z]\{7\}\)$/\1/p') || true
[[ -n $code ]] || fail "class add printed no code"

"$server" --bind 127.0.0.1 --port "$app" --db "$db" --origin "$site" 2>"$dir/server.log" >/dev/null &
pids+=($!)
nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/nginx.log" &
pids+=($!)
# Both are up once nginx answers from the server (a 502 is nginx alone: the server is still
# starting, as it is slowly under the sanitizers).
for _ in $(seq 200); do
  curl -sf -o /dev/null --cacert "$dir/cert.pem" "$site/c/$code/" && break
  sleep 0.1
done

# One request through nginx: "STATUS" on the first line, then the header, then the body.
through() {
  curl -sS --cacert "$dir/cert.pem" -o "$dir/body" -D "$dir/head" -w '%{http_code}' "$@" >"$dir/status" ||
    fail "curl $*"
  cat "$dir/status"
}
header() { sed -n "s/^$1: *//Ip" "$dir/head" | tr -d '\r'; }
score() {
  echo "name=Ann&udid=0a1B2c3D-4e5F&steps=$1&level=3&redos=0&obstades=0&duration=12.5"
}
expect() {  # WHAT WANTED GOT
  [[ $2 == "$3" ]] || fail "$1: wanted $2, got $3 ($(head -c 300 "$dir/body"))"
  echo "ok: $1"
}

form=(-H "Content-Type: application/x-www-form-urlencoded")
expect "a post to the class's address" 201 "$(through "${form[@]}" --data "$(score 7)" "$site/c/$code/api/v2//kelvark/scores")"
# The web game served from here posts with its page's origin, port and all.
expect "the web game's post, with its origin" 201 \
  "$(through "${form[@]}" -H "Origin: $site" --data "$(score 8)" "$site/c/$code/api/v2//kelvark/scores")"
expect "a post from a page elsewhere" 403 \
  "$(through "${form[@]}" -H "Origin: https://evil.example" --data "$(score 9)" "$site/c/$code/api/v2//kelvark/scores")"
expect "a post to the bare address, proxied" 404 "$(through "${form[@]}" --data "$(score 10)" "$site/api/v2//kelvark/scores")"
grep -qF "$site/c/CODE/api/v2/" "$dir/body" || fail "the bare address's 404 does not name the class address: $(cat "$dir/body")"
expect "the class page, proxied, with no teacher made" 303 "$(through "$site/class")"
expect "  to sign in" "/sign-in?next=%2Fclass" "$(header Location)"
expect "the class's data, proxied, with no teacher made" 401 "$(through "$site/c/$code/api/v2/scores")"
expect "plain HTTP" 308 "$(through "http://127.0.0.1:$plain/class")"
[[ $(header Location) == https://* ]] || fail "plain HTTP is sent to $(header Location)"

printf 'chalk and cheese\n' | "$server" teacher add "Ms Lee" --db "$db" >/dev/null
"$server" teacher grant "Ms Lee" "$code" --db "$db" >/dev/null
expect "a wrong password" 401 "$(through -H "Origin: $site" --data 'name=Ms+Lee&password=guess&next=%2Fclasses' "$site/sign-in")"
expect "signing in from the sign-in page" 303 \
  "$(through -H "Origin: $site" --data "name=Ms+Lee&password=chalk+and+cheese&next=%2Fc%2F$code%2Fclass" "$site/sign-in")"
expect "  to the class" "/c/$code/class" "$(header Location)"
cookie=$(header Set-Cookie)
[[ $cookie =~ ^(xmarks_session=[A-Za-z0-9_-]{43})\;.*HttpOnly.*SameSite=Strict.*\;\ Secure$ ]] ||
  fail "the session's cookie is \"$cookie\""
echo "ok: the cookie carries Secure"
session=${BASH_REMATCH[1]}
expect "the class page, signed in" 200 "$(through -b "$session" "$site/c/$code/class")"
grep -q '>Ann</a>' "$dir/body" || fail "the class page does not show Ann"
grep -qF "$site/c/$code/" "$dir/body" || fail "the class page's children's link is not $site/c/$code/"
expect "the scores, signed in" 200 "$(through -b "$session" "$site/c/$code/api/v2/scores")"
[[ $(grep -o '"steps":[0-9]*' "$dir/body" | sort | tr '\n' ' ') == '"steps":7 "steps":8 ' ]] ||
  fail "the scores are not the two posted: $(cat "$dir/body")"
echo "ok: the scores read through nginx"
