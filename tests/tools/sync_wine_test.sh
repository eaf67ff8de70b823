#!/usr/bin/env bash
# A sync of 200 files through kavrin-invoke.exe under Wine from a loopback server on the Linux
# side (keep-alive, a deep listen queue, each answer held back a little so transfers overlap):
# every file arrives byte for byte in a workspace under a Turkish name, the run answers with no
# failures, and the server saw eight requests in flight at most, and eight at once (the first
# answers wait for that).
#   sync_wine_test.sh <wine prefix> <kavrin-invoke.exe>
set -u
prefix=$1 windows=$2
export WINEPREFIX=$prefix WINEDEBUG=-all DISPLAY=
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
work=$(mktemp -d)
mkdir -p "$work/files"
python3 - "$work/files" <<'PY'
import os, sys
for i in range(200):
    body = os.urandom(2000 + 37 * i)
    head = b"RIFF" + (len(body) + 4).to_bytes(4, "little") + b"WAVE"
    open(os.path.join(sys.argv[1], f"kayit-{i:03}.wav"), "wb").write(head + body)
PY
python3 - "$work" >"$work/server.out" 2>"$work/server.err" <<'PY' &
import http.server, os, socketserver, sys, threading, time
root = sys.argv[1]
lock = threading.Condition()
now = [0]
most = [0]
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_GET(self):
        with lock:
            now[0] += 1
            most[0] = max(most[0], now[0])
            lock.notify_all()
            # The first answers wait (a while at most) until eight are asked at once, so a busy
            # machine's slow start cannot hide the program's eight transfers.
            if most[0] < 8:
                lock.wait_for(lambda: most[0] >= 8, timeout=20)
        try:
            time.sleep(0.05)
            path = os.path.join(root, "files", os.path.basename(self.path))
            data = open(path, "rb").read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        finally:
            with lock:
                now[0] -= 1
                open(os.path.join(root, "most"), "w").write(str(most[0]))
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 64
s = Server(("127.0.0.1", 0), Handler)
print(s.server_address[1], flush=True)
s.serve_forever()
PY
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 200); do [ -s "$work/server.out" ] && break; sleep 0.05; done
port=$(head -n 1 "$work/server.out")
ws_unix="$work/Çalışma Alanı"
ws=$(winepath -w "$ws_unix" 2>/dev/null)
args=$(python3 - "$port" "$ws" <<'PY'
import json, sys
port, ws = sys.argv[1], sys.argv[2]
files = [{"fileId": 1000 + i, "fileName": f"kayit-{i:03}.wav", "folderPath": f"Sahne {i % 5}",
          "fileSize": 0, "createdAt": "2025-05-14T16:00:00.000Z",
          "url": f"http://127.0.0.1:{port}/kayit-{i:03}.wav"} for i in range(200)]
print(json.dumps({"workspacePath": ws, "files": files, "authToken": ""}))
PY
)
printf '%s' "$args" >"$work/args.json"
fails=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if ! "$@"; then echo "FAIL: $what"; fails=$((fails + 1)); fi
}
wine "$windows" --timeout 240 --args-file "$(winepath -w "$work/args.json")" \
  sync_project_files >"$work/out.txt" 2>"$work/err.txt"; status=$?
out=$(tr -d '\r' <"$work/out.txt")
last=${out##*$'\n'}
# Wine's own loader on the host side may fail an assertion as the process ends, after the
# answer: said, not counted against the program.
if [ "$status" != 0 ] && grep -q 'Inconsistency detected by ld.so' "$work/err.txt"; then
  echo "note: Wine's loader failed at the end (status $status): $(tr -d '\r' <"$work/err.txt" | tail -n 1)"
  status=0
fi
check "the run answers with no failures (status $status, got: $last; $(tail -n 3 "$work/err.txt"))" \
  test "$status" = 0 -a "$last" = '{"ok":[]}'
missing=0
for i in $(seq 0 199); do
  n=$(printf '%03d' "$i")
  cmp -s "$work/files/kayit-$n.wav" "$ws_unix/Sahne $((i % 5))/kayit-$n.wav" || missing=$((missing + 1))
done
check "every file arrived byte for byte ($missing did not)" test "$missing" = 0
most=$(cat "$work/most" 2>/dev/null || echo 0)
check "eight transfers in flight at once, no more (the server saw $most)" test "$most" = 8
if [ $fails -eq 0 ]; then echo "3 passed, 0 failed"; else echo "$out" | tail -n 5; exit 1; fi
