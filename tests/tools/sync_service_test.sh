#!/usr/bin/env bash
# A sync through the real kavrin-invoke against the local service: the seed project's media
# arrive in a fresh workspace (compressed audio as WAV), the manifest records them, and a
# second run finds nothing to do.
set -u
inv=$1
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
export HOME=$work/home XDG_DATA_HOME= KAVRIN_RESOURCE_DIR=$work/resources
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY
mkdir -p "$HOME" "$KAVRIN_RESOURCE_DIR"
node "$src/tools/service/server.mjs" --port 0 --cdn-port 0 --log "$work/requests.jsonl" \
  >"$work/service.out" 2>"$work/service.err" &
service=$!
trap 'kill $service 2>/dev/null; wait $service 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 200); do grep -q '"ready":true' "$work/service.out" 2>/dev/null && break; sleep 0.05; done
cdn=$(node -e 'const l=require("fs").readFileSync(process.argv[1],"utf8").split("\n")[0];
  process.stdout.write(JSON.parse(l).cdn)' "$work/service.out") || { cat "$work/service.err"; exit 1; }

media=$src/tools/service/seed/cdn/projects/501
ws="$work/Çalışma Alanı/proje-501"
args=$(node -e '
  const [cdn, media, ws] = process.argv.slice(1);
  const fs = require("fs");
  const files = [
    ["Raw_Recordings", "ozan-elif-001.opus"],
    ["Raw_Recordings", "kara-baron-002.mp3"],
    ["Reference", "sahne-01.wav"],
  ].map(([folder, name], i) => ({
    fileId: 9001 + i, fileName: name, folderPath: "Ozan Elif/" + folder,
    fileSize: fs.statSync(`${media}/${folder}/${name}`).size,
    createdAt: "2025-05-14T16:00:00.000Z",
    url: `${cdn}/projects/501/${folder}/${name}`,
  }));
  process.stdout.write(JSON.stringify({ workspacePath: ws, files, authToken: "demo-token" }));
' "$cdn" "$media" "$ws")

fails=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if ! "$@"; then echo "FAIL: $what"; fails=$((fails + 1)); fi
}
out=$("$inv" --timeout 60 sync_project_files "$args"); status=$?
last=${out##*$'\n'}
check "the first run answers with no failures (got: $last)" test "$status" = 0 -a "$last" = '{"ok":[]}'
check "the last event is Tamamlandı!" grep -q '"payload":{"percent":100,"message":"Tamamlandı!"}' <<<"$out"
check "the opus arrived as WAV" test -s "$ws/Ozan Elif/Raw_Recordings/ozan-elif-001.wav"
check "the mp3 arrived as WAV" test -s "$ws/Ozan Elif/Raw_Recordings/kara-baron-002.wav"
check "no compressed original is left" test ! -e "$ws/Ozan Elif/Raw_Recordings/ozan-elif-001.opus"
check "the reference WAV is byte for byte the seed's" cmp -s "$ws/Ozan Elif/Reference/sahne-01.wav" "$media/Reference/sahne-01.wav"
check "the manifest holds three entries" node -e '
  const m = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  process.exit(Object.keys(m.files).length === 3 && m.files["Ozan Elif/Raw_Recordings/ozan-elif-001.opus"].file_id === 9001 ? 0 : 1)
' "$ws/.kavrin_manifest.json"
check "three media requests reached the delivery host" [ "$(grep -c '"path":"/projects/501/' "$work/requests.jsonl")" = 3 ]

out=$("$inv" --timeout 60 sync_project_files "$args")
check "a second run has nothing to do" grep -q '"message":"Her şey güncel!"' <<<"$out"
out=$("$inv" --timeout 60 verify_sync_status "$args")
check "the workspace verifies (got: $out)" [ "$out" = '{"ok":true}' ]

if [ $fails -eq 0 ]; then echo "10 passed, 0 failed"; else exit 1; fi
