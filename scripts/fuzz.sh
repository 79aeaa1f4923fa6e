#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, starting from its seed corpus.
# New inputs go to a scratch folder so the committed corpus stays small.
set -euo pipefail
build=$1
seconds=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for bin in "$build"/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  seeds="$root/tests/fuzz/corpus/$name"
  work=$(mktemp -d)
  echo "== $name ($seconds s)"
  args=("-max_total_time=$seconds" "-rss_limit_mb=2048" "-timeout=10" "-print_final_stats=1")
  [ -f "$root/tests/fuzz/$name.dict" ] && args+=("-dict=$root/tests/fuzz/$name.dict")
  if [ -d "$seeds" ]; then
    "$bin" "${args[@]}" "$work" "$seeds" 2>"$work.log" || { status=1; tail -40 "$work.log"; }
  else
    "$bin" "${args[@]}" "$work" 2>"$work.log" || { status=1; tail -40 "$work.log"; }
  fi
  grep -E 'stat::number_of_executed_runs|Done' "$work.log" | tail -2 || true
  rm -rf "$work" "$work.log"
done
exit $status
