#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a minute each (FUZZ_SECONDS sets another
# time; 0 runs each input of the seed corpus once, as CI does, and FUZZ_TIMEOUT sets the
# seconds an input may take); a second argument, a pattern, runs only the targets whose names it matches.
# Targets are executables named fuzz_* under BUILD/fuzz; a target's seed corpus is
# fuzz/<area>/corpus/<target name> when present, else the files of fuzz/<area>/corpus; its
# dictionary fuzz/<area>/<target name>.dict, else the area's one *.dict file. Crashes are
# written to fuzz-crashes/.
set -euo pipefail
BUILD=${1:-build-fuzz}
ONLY=${2:-}
SECONDS_EACH=${FUZZ_SECONDS:-60}
TIMEOUT=${FUZZ_TIMEOUT:-30}
# -runs=0 runs the seeds and nothing more.
length=(-max_total_time="$SECONDS_EACH")
[ "$SECONDS_EACH" = 0 ] && length=(-runs=0)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$ROOT/fuzz-crashes"
status=0
while IFS= read -r bin; do
  name=$(basename "$bin")
  area=$(basename "$(dirname "$bin")")
  if [ -n "$ONLY" ] && ! [[ "$name" =~ $ONLY ]]; then
    continue
  fi
  work=$(mktemp -d)
  seeds="$ROOT/fuzz/$area/corpus/$name"
  if [ -d "$seeds" ]; then
    cp -r "$seeds/." "$work/"
  elif [ -d "$ROOT/fuzz/$area/corpus" ]; then
    # An area with one target may keep its seeds in corpus/ itself.
    find "$ROOT/fuzz/$area/corpus" -maxdepth 1 -type f -exec cp {} "$work/" \;
  fi
  dict=("$ROOT/fuzz/$area/$name.dict")
  [ -f "${dict[0]}" ] || dict=("$ROOT/fuzz/$area/"*.dict)
  dictArg=()
  [ -f "${dict[0]}" ] && dictArg=(-dict="${dict[0]}")
  echo "== $name ($SECONDS_EACH s)"
  # A hang is an input that takes 30 s: the sanitizers slow the largest legal inputs (a
  # 201-byte JPEG that declares 16384 x 16384) to about 10 s on a loaded machine.
  if ! "$bin" "${length[@]}" -rss_limit_mb=4096 -timeout="$TIMEOUT" "${dictArg[@]}" \
        -artifact_prefix="$ROOT/fuzz-crashes/$name-" "$work" >"$work.log" 2>&1; then
    tail -n 40 "$work.log"
    status=1
  else
    grep -E '^Done|stat::number_of_executed_units' "$work.log" | tail -n 1 || true
  fi
  rm -rf "$work" "$work.log"
done < <(find "$ROOT/$BUILD/fuzz" -type f -name 'fuzz_*' -perm -u+x | sort)
exit $status
