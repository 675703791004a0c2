#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS seconds.
#   tests/fuzz/run_fuzz.sh SECONDS [TARGET...]
# First every file of tests/fuzz/regressions/TARGET is run once, then the
# target fuzzes from its seed corpus (tests/fuzz/corpus/TARGET) and the
# units it found before (kept in the build directory).  A crash, a leak or
# a failed property ends the script with status 1 and leaves the input in
# BUILD/fuzz-work/artifacts/TARGET.  Inputs that only run longer than the
# time limit are counted and listed, not failed: the literal extension's
# work grows exponentially with the recursion depth under some scores.
# Without TARGET, every target built.
# Environment: TANDRIL_FUZZ_BUILD (build directory), TANDRIL_FUZZ_JOBS.
set -euo pipefail
seconds=${1:?usage: run_fuzz.sh SECONDS [TARGET...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${TANDRIL_FUZZ_BUILD:-$root/build-fuzz}
jobs=${TANDRIL_FUZZ_JOBS:-4}
targets=("$@")

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTANDRIL_FUZZ=ON -DTANDRIL_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs"
if [ ${#targets[@]} -eq 0 ]; then
  # Every target that was built: the classic ones exist with the classic program.
  for target in fuzz_command_line fuzz_fasta_reader fuzz_tandril_run fuzz_search_differential \
                fuzz_classic_reader fuzz_classic_run; do
    [ -x "$build/tests/fuzz/$target" ] && targets+=("$target")
  done
fi

# Per target: longest input, time limit per input, extra flags.
options_of() {
  case "$1" in
    fuzz_command_line) echo "-max_len=512 -timeout=10" ;;
    fuzz_search_differential) echo "-max_len=512 -timeout=20" ;;
    fuzz_fasta_reader|fuzz_classic_reader) echo "-max_len=32768 -timeout=10" ;;
    fuzz_tandril_run|fuzz_classic_run)
      echo "-max_len=1024 -timeout=5 -fork=1 -ignore_timeouts=1 -ignore_ooms=0 -ignore_crashes=0" ;;
    *) echo "unknown target $1" >&2; exit 2 ;;
  esac
}

failed=0
for target in "${targets[@]}"; do
  binary=$build/tests/fuzz/$target
  work=$build/fuzz-work
  corpus=$work/corpus/$target
  artifacts=$work/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  regressions=$here/regressions/$target
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    echo "== $target: replaying $(ls "$regressions" | wc -l) regression inputs"
    "$binary" -close_fd_mask=2 "$regressions"/* >"$work/$target.replay.log" 2>&1 \
      || { echo "FAIL: $target regression input"; tail -40 "$work/$target.replay.log"; failed=1; continue; }
  fi
  echo "== $target: fuzzing for $seconds s"
  target_failed=0
  # shellcheck disable=SC2046
  # The exit status is not used: in fork mode it also reports the ignored
  # timeouts.  Every finding leaves an input in the artifact directory.
  (cd "$work" && "$binary" $(options_of "$target") -max_total_time="$seconds" -close_fd_mask=2 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$here/corpus/$target" \
      >"$work/$target.log" 2>&1) || true
  if ls "$artifacts" | grep -qvE '^(timeout-|slow-unit-)' || grep -qE 'ERROR: libFuzzer|property failed|runtime error' "$work/$target.log"; then
    target_failed=1
  fi
  if [ "$target_failed" -ne 0 ]; then
    failed=1
    echo "FAIL: $target"; grep -E 'ERROR|SUMMARY|property failed|runtime error' "$work/$target.log" | head -20
    ls "$artifacts"
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|^#[0-9]+: cov' "$work/$target.log" | tail -2 || true
  timeouts=$(ls "$artifacts" | grep -c '^timeout-' || true)
  [ "$timeouts" -eq 0 ] || echo "   $timeouts inputs over the time limit (in $artifacts)"
done
exit "$failed"
