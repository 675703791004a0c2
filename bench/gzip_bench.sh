#!/usr/bin/env bash
# Speed of gzip input: the input stream inflating with ISA-L (and with
# zlib, the fallback) against zcat, on a gzip and a BGZF copy of a genome,
# and the cost of compressed input in a whole tandril run.
#
#   bench/gzip_bench.sh [FILE.fa.gz]     (default: the Drosophila upstream set)
#
# Builds build-bench (ISA-L) and build-bench-zlib (zlib) if needed; times
# with hyperfine (Debian package hyperfine) when installed, else with
# /usr/bin/time, best of three.  Prints the table; nothing is kept.
set -euo pipefail
cd "$(dirname "$0")/.."
source_gz=${1:-../shared/data/dm3_upstream2000.fa.gz}
if [ ! -f "$source_gz" ]; then
  echo "no $source_gz: name a FILE.fa.gz (the default lies in ../shared/data, beside the checkout)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for variant in isal zlib; do
  dir=build-bench; [ "$variant" = zlib ] && dir=build-bench-zlib
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDRIL_TESTS=OFF -DTANDRIL_INFLATE="$variant" >/dev/null
  cmake --build "$dir" -j 8 --target input_drain tandril >/dev/null
done

plain="$work/genome.fa"
gzip -dc "$source_gz" > "$plain"
cp "$source_gz" "$work/genome.fa.gz"
bgzip -c "$plain" > "$work/genome.fa.bgz"
echo "input: $(basename "$source_gz"), $(stat -c %s "$plain") bytes inflated, $(stat -c %s "$source_gz") gzip"

commands=(
  "zcat $work/genome.fa.gz"
  "build-bench/bench/input_drain $work/genome.fa.gz"
  "build-bench-zlib/bench/input_drain $work/genome.fa.gz"
  "zcat $work/genome.fa.bgz"
  "build-bench/bench/input_drain $work/genome.fa.bgz"
  "build-bench/bench/input_drain $plain"
  # Whole runs; -r 2 keeps the search to a few seconds on this set.
  "build-bench/tandril/tandril -r 2 -l 0 $plain"
  "build-bench/tandril/tandril -r 2 -l 0 $work/genome.fa.gz"
)

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 1 --runs 5 --style basic --output null "${commands[@]}"
else
  for c in "${commands[@]}"; do
    best=""
    for run in 1 2 3; do
      s=$( { /usr/bin/time -f %e $c >/dev/null; } 2>&1 | tail -1 )
      if [ -z "$best" ] || awk "BEGIN{exit !($s < $best)}"; then best=$s; fi
    done
    printf '%-70s best of 3: %s s\n' "$c" "$best"
  done
fi
