#!/usr/bin/env bash
# kavrin-invoke.exe under Wine against the Linux kavrin-invoke: every command goes through the
# real dispatcher on both, and each rejection (unknown command, arguments that do not decode,
# JSON that does not parse, usage) reads the same, with the same exit status.
#   invoke_wine_test.sh <wine prefix> <linux kavrin-invoke> <kavrin-invoke.exe>
set -u
prefix=$1 linux=$2 windows=$3
export WINEPREFIX=$prefix WINEDEBUG=-all DISPLAY=
export HOME=$(mktemp -d) XDG_DATA_HOME=
trap 'rm -rf "$HOME"' EXIT
# Each case is two program starts, Wine's the slow one: four cases at a time, told in order.
verdicts=$HOME/verdicts
mkdir -p "$verdicts"
cases=0
same() {  # same ARGS...: both programs, first line and status
  cases=$((cases + 1))
  local n=$cases
  (
    a=$("$linux" "$@" 2>&1 | head -n 1); sa=${PIPESTATUS[0]}
    b=$(wine "$windows" "$@" 2>&1 | tr -d '\r' | head -n 1); sb=${PIPESTATUS[0]}
    if [ "$a" != "$b" ] || [ "$sa" != "$sb" ]; then
      printf 'FAIL: kavrin-invoke %s\n  linux:   [%s] %s\n  windows: [%s] %s\n' "$*" "$sa" "$a" \
        "$sb" "$b" >"$verdicts/$n.fail"
    else
      : >"$verdicts/$n.ok"
    fi
  ) &
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
}
commands=(greet run_packer force_focus launch_game open_folder uninstall_mod get_launch_url
  save_game_path remove_game_path get_manifest_info verify_sync_status sync_project_files
  start_game_listener get_saved_game_path confirm_game_process download_and_install
  check_installed_mods check_manifest_exists get_pending_sync_files
  kavrin_grand_packer_processor kavrin_hotfix_merge_processor)
for c in "${commands[@]}"; do
  same "$c" '[1]'
  same "$c" '{"gameExePath":7,"workspacePath":[],"pid":-1,"modType":{}}'
done
same no_such_command '{}'
same Launch_game '{}'
same greet '{"name":"Ayşe Işık"}'
same greet '{"name":'
same greet '{"name":"a","name":"b"}'
same confirm_game_process '{"pid":1.5}'
same verify_sync_status '{"workspacePath":"x","files":{}}'
same --bogus greet
same greet '{}' extra
wait
fails=0
for n in $(seq "$cases"); do
  if [ -f "$verdicts/$n.fail" ]; then
    cat "$verdicts/$n.fail"
    fails=$((fails + 1))
  elif [ ! -f "$verdicts/$n.ok" ]; then
    echo "FAIL: case $n gave no verdict"
    fails=$((fails + 1))
  fi
done
echo "$((cases - fails)) passed, $fails failed"
[ $fails -eq 0 ]
