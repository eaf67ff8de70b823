#!/usr/bin/env bash
# One fuzz target in the test run: first every regression seed whole (inputs that once crashed,
# some far above the fuzzing length), then a bounded fuzzing run over the seeds.
#   run_fuzz.sh TARGET SEEDS WORK SECONDS
set -euo pipefail
target=$1 seeds=$2 work=$3 seconds=$4
mkdir -p "$work/corpus"
shopt -s nullglob
regressions=("$seeds"/regression-*)
if [ ${#regressions[@]} -gt 0 ]; then
  "$target" -rss_limit_mb=2048 -timeout=30 "${regressions[@]}"
fi
exec "$target" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$seeds"
