#!/usr/bin/env bash
# Times CI as a new user's two-core machine would run it: a fresh clone of the
# committed main (nothing built, no compiler cache), `.ci/run` on cores 0 and 1.
# Prints each stage's wall time and the whole run's. Usage: scripts/ci-time.sh [REV]
# (default main); KEEP=1 keeps the clone, CORES=0-3 picks other cores.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
rev=${1:-main}
cores=${CORES:-0,1}
tmp=$(mktemp -d /tmp/ci-time.XXXXXX)
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$tmp"' EXIT
git clone -q --no-hardlinks "$src" "$tmp/main"
git -C "$tmp/main" checkout -q "$rev"
# CI lays shared/ beside the clone.
[ -d "$src/../shared" ] && ln -s "$(cd "$src/../shared" && pwd)" "$tmp/shared"
log="$tmp/ci.log"
echo "ci-time: $(git -C "$tmp/main" rev-parse --short HEAD) in $tmp/main on cores $cores, log $log"
start=$(date +%s)
set +e
# Each line is stamped with the seconds since the start, so stage marks give stage times.
(cd "$tmp/main" && CCACHE_DISABLE=1 CI=true taskset -c "$cores" bash .ci/run </dev/null 2>&1) |
  while IFS= read -r line; do printf '%6d %s\n' $(( $(date +%s) - start )) "$line"; done >"$log"
rc=${PIPESTATUS[0]}
set -e
total=$(( $(date +%s) - start ))
awk -v total="$total" '
  / ci: stage / { if (name != "") printf "ci-time: %-13s %5d s\n", name, $1 - t0; name = $NF; t0 = $1 }
  END { if (name != "") printf "ci-time: %-13s %5d s\n", name, total - t0 }' "$log"
grep -E 'ci: [0-9]+ passed' "$log" | sed 's/^ *[0-9]* /ci-time: /' || true
echo "ci-time: whole run   $total s ($(( total / 60 )) min), exit $rc"
exit "$rc"
