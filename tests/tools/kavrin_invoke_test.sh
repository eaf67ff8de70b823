#!/usr/bin/env bash
# kavrin-invoke end to end: answers, rejections and exit statuses of the real binary.
set -u
inv=$1
export HOME=$(mktemp -d) XDG_DATA_HOME=
trap 'rm -rf "$HOME"' EXIT
fails=0
expect() {  # expect STATUS EXPECTED-FIRST-LINE -- ARGS...
  local want_status=$1 want=$2; shift 3
  local out status
  out=$("$inv" "$@" 2>&1); status=$?
  local first=${out%%$'\n'*}
  if [ "$status" != "$want_status" ] || [ "$first" != "$want" ]; then
    echo "FAIL: kavrin-invoke $*"; echo "  status $status, want $want_status"
    echo "  got:  $first"; echo "  want: $want"; fails=$((fails + 1))
  fi
}
expect 1 '{"err":"Command Launch_game not found"}' -- Launch_game '{}'
expect 1 '{"err":"invalid args `pid` for command `confirm_game_process`: invalid type: floating point `1.5`, expected u32"}' -- confirm_game_process '{"pid":1.5}'
expect 0 '{"ok":"Merhaba Ayşe! Kavrin'"'"'den selamlar."}' -- greet '{"name":"Ayşe"}'
expect 0 '{"ok":null}' -- get_launch_url
# A task command answers after its task ran: the decoding failure comes from the task.
expect 1 '{"err":"invalid args `files` for command `verify_sync_status`: invalid type: map, expected a sequence"}' -- verify_sync_status '{"workspacePath":"/x","files":{}}'
expect 2 'usage: kavrin-invoke [--wait-event NAME] [--wait-idle] [--args-file PATH] [--timeout SECONDS] COMMAND [JSON-ARGUMENTS]' -- --bogus greet
expect 124 '{"ok":"Merhaba x! Kavrin'"'"'den selamlar."}' -- --wait-event never --timeout 0.2 greet '{"name":"x"}'
if [ $fails -eq 0 ]; then echo "7 passed, 0 failed"; else exit 1; fi
