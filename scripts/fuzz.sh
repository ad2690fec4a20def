#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan/UBSan) in build-fuzz/ and runs each over a copy of its
# seed corpus with inputs up to 1 MiB. The last lines of every run (runs, executions per second,
# any finding) go to build-fuzz/fuzz-work/<target>/log.txt and the summary to the console.
#   scripts/fuzz.sh [seconds per target, default 600] [target ...]
# KVQ_FUZZ_PARALLEL=N runs N targets at once.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-600}
shift || true
jobs=${KVQ_FUZZ_JOBS:-3}
# clang, the libraries and the slicer definitions the configure step needs.
bash scripts/install-deps.sh
if [[ ! -f build-fuzz/build.ninja ]]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVQ_FUZZ=ON
fi
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for d in fuzz/*/; do
    [[ -f $d/CMakeLists.txt ]] && targets+=("$(basename "$d")")
  done
fi
cmake --build build-fuzz -j "$jobs" --target "${targets[@]/#/fuzz_}"
# One suppression list for every target: the JSON parser's known report is not ours.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$PWD/fuzz/ubsan.supp${KVQ_UBSAN_EXTRA:-}

# Runs one target and prints its summary line; non-zero when it found something or did not build.
run_target() {
  local t=$1 exe work
  exe=$(find build-fuzz/fuzz -type f -name "fuzz_$t" -perm -u+x | head -n 1)
  if [[ -z $exe ]]; then
    echo "$t: no target built" >&2
    return 1
  fi
  work=build-fuzz/fuzz-work/$t
  mkdir -p "$work/corpus"
  [[ -d fuzz/$t/corpus ]] && cp -n fuzz/$t/corpus/* "$work/corpus/" 2>/dev/null || true
  if "$exe" -max_len=1048576 -max_total_time="$secs" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$work/" "$work/corpus" >"$work/log.txt" 2>&1; then
    echo "$t: clean, $(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "$work/log.txt" | tail -n 1)," \
         "$(grep -E 'stat::number_of_executed_units' "$work/log.txt" | awk '{print $2}') executions"
  else
    echo "$t: FAILED, see $work/log.txt" >&2
    return 1
  fi
}

# KVQ_FUZZ_PARALLEL targets run at once (one core each; default 1).
parallel=${KVQ_FUZZ_PARALLEL:-1}
status=0
running=0
for t in "${targets[@]}"; do
  if ((running >= parallel)); then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
