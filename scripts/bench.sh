#!/usr/bin/env bash
# Runs every benchmark: the Google Benchmark programs, then the whole-process
# comparisons in bench/*.py (each prints its own figures beside its floor).
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
export PLUGIN_GITHUB="$build/plugin_github" VT_SOURCE_DIR="$root" VT_BUILD_DIR="$build"
for bin in "$build"/bench_*; do
  [ -x "$bin" ] || continue
  echo "== $(basename "$bin")"
  "$bin" --benchmark_min_time=0.2
done
for script in "$root"/bench/*.py; do
  [ -f "$script" ] || continue
  echo "== $(basename "$script")"
  python3 "$script"
done
