#!/usr/bin/env bash
# Runs every benchmark of a bench build: executables named bench_* under BUILD/bench,
# and scripts named bench_*.sh or bench_*.py under bench/ (given the build folder).
set -euo pipefail
BUILD=${1:-build-bench}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
found=0
while IFS= read -r bin; do
  found=1
  echo "== $(basename "$bin")"
  "$bin" --benchmark_counters_tabular=true
done < <(find "$ROOT/$BUILD/bench" -type f -name 'bench_*' -perm -u+x 2>/dev/null | sort)
while IFS= read -r script; do
  found=1
  echo "== $(basename "$script")"
  case "$script" in
    *.py) python3 "$script" "$ROOT/$BUILD" ;;
    *) bash "$script" "$ROOT/$BUILD" ;;
  esac
done < <(find "$ROOT/bench" -type f \( -name 'bench_*.sh' -o -name 'bench_*.py' \) 2>/dev/null | sort)
[ $found -eq 1 ] || echo "no benchmarks yet"
