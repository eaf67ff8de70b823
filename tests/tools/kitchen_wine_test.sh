#!/usr/bin/env bash
# The kitchen's whole run of the seed project through kavrin-invoke.exe under Wine against the
# local service, FFmpeg absent on both sides: its events are the Linux kavrin-invoke's, line for
# line (the service's ports and the package's time stamp aside), the missing FFmpeg reported as
# the kitchen reports it, and the package delivered (upload URL, PUT, callback).
#   kitchen_wine_test.sh <wine prefix> <linux kavrin-invoke> <kavrin-invoke.exe>
set -u
prefix=$1 linux=$2 windows=$3
src=$(cd "$(dirname "$0")/../.." && pwd)
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
# winepath as well as wine: the test's own headless prefix, never the user's.
export WINEPREFIX=$prefix WINEDEBUG=-all DISPLAY=
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT

# One run on a fresh service: the events, then the service's last three requests.
run() {  # run linux|wine OUT
  local work=$top/$1
  mkdir -p "$work/home"
  node "$src/tools/service/server.mjs" --port 0 --cdn-port 0 --log "$work/requests.jsonl" \
    >"$work/service.out" 2>"$work/service.err" &
  local service=$!
  for _ in $(seq 200); do grep -q '"ready":true' "$work/service.out" 2>/dev/null && break; sleep 0.05; done
  local api token manifest
  api=$(node -e 'const l=require("fs").readFileSync(process.argv[1],"utf8").split("\n")[0];
    process.stdout.write(JSON.parse(l).api)' "$work/service.out")
  token=$(node -e 'process.stdout.write(JSON.parse(require("fs").readFileSync(process.argv[1],
    "utf8"))[0].accessToken)' "$src/tools/service/seed/users.json")
  manifest=$(curl -s -H "Authorization: Bearer $token" \
    "$api/api/projects/501/hotfix/mutfak-manifest?targetVersionId=12&type=MANDATORY_FIX")
  node -e 'const [m, api] = process.argv.slice(1); const j = JSON.parse(m);
    process.stdout.write(JSON.stringify({projectId: 501, targetVersionId: 12,
      versionName: "Yama 1.1", patchType: "MANDATORY_FIX", manifestJson: m,
      exclusionKeysJson: "[]", apiToken: j.authConfig.colabFinishAuthToken,
      apiUrl: api + "/api"}))' "$manifest" "$api" >"$work/args.json"
  local flags=(--wait-event host-mutfak-done --timeout 120)
  if [ "$1" = wine ]; then
    KAVRIN_TEST_DRIVE_URL=$api wine "$windows" \
      "${flags[@]}" --args-file "$(winepath -w "$work/args.json")" kavrin_grand_packer_processor \
      | tr -d '\r' >"$work/events"
  else
    # No FFmpeg on this side either: a PATH without it.
    KAVRIN_TEST_DRIVE_URL=$api HOME=$work/home XDG_DATA_HOME= TMPDIR=$work PATH=$work/none \
      "$linux" "${flags[@]}" --args-file "$work/args.json" kavrin_grand_packer_processor \
      >"$work/events"
  fi
  echo "status $?" >>"$work/events"
  kill $service 2>/dev/null
  wait $service 2>/dev/null
  node -e 'const ls = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n");
    for (const l of ls.slice(-3)) { const r = JSON.parse(l); console.log(r.method, r.server, r.path); }' \
    "$work/requests.jsonl" >"$work/requests"
  sed -E 's/127\.0\.0\.1:[0-9]+/HOST/g; s/[0-9]{9,}/N/g' "$work/events" "$work/requests" >"$2"
}
run linux "$top/linux.txt"
run wine "$top/wine.txt"

fails=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if ! "$@"; then echo "FAIL: $what"; fails=$((fails + 1)); fi
}
check "the Windows run's events and requests are the Linux run's" diff "$top/linux.txt" "$top/wine.txt"
check "the run ends done, with status 0" grep -qx 'status 0' "$top/wine.txt"
check "the missing FFmpeg is reported" grep -q '"host-mutfak-error","payload":"⚠️ FFmpeg bulunamadı, ses ve video dönüşümleri atlanıyor!"' "$top/wine.txt"
check "the package is delivered" grep -qx 'POST api /api/kitchen/callback' "$top/wine.txt"
if [ $fails -eq 0 ]; then echo "4 passed, 0 failed"; else exit 1; fi
