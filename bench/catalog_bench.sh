#!/usr/bin/env bash
# The time of each output format against the native report on the
# Drosophila upstream regions (../shared/data/dm3_upstream2000.fa.gz, 26,454
# records, 55 Mbp, about 25,000 repeats): for each format, RUNS pairs of
# whole-process runs, the native report and the format in turn, and the
# median wall time of each with their ratio.  Without the shared genome the
# script says so and exits.
#
# Usage: bench/catalog_bench.sh [RUNS] [TANDRIL]
#   RUNS     pairs of runs per format (default 9)
#   TANDRIL  the program (default build-bench/tandril/tandril, built in
#            release mode when missing)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
runs=${1:-9}
tandril=${2:-$root/build-bench/tandril/tandril}
genome_gz=$root/../shared/data/dm3_upstream2000.fa.gz
if [ ! -f "$genome_gz" ]; then
    echo "catalog_bench: $genome_gz is missing (the shared genomes lie beside the checkout); nothing measured"
    exit 0
fi
if [ ! -x "$tandril" ]; then
    cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$root/build-bench" -j 8 --target tandril >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
genome=$work/dm3_upstream2000.fa
gzip -dc "$genome_gz" > "$genome"

# Wall seconds of one run, its output thrown away.
wall() {
    local t0 t1
    t0=$(date +%s.%N)
    "$@" > /dev/null
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-18s %12s %12s %8s %10s\n' format native_s format_s ratio lines
for format in bed gff3 tsv trgt hipstr gangstr longtr expansionhunter; do
    : > "$work/native" && : > "$work/format" && : > "$work/ratio"
    for _ in $(seq "$runs"); do
        a=$(wall "$tandril" "$genome")
        b=$(wall "$tandril" --format="$format" "$genome")
        echo "$a" >> "$work/native"
        echo "$b" >> "$work/format"
        echo "$b / $a" | bc -l >> "$work/ratio"
    done
    lines=$("$tandril" --format="$format" "$genome" | wc -l)
    printf '%-18s %12.3f %12.3f %8.3f %10d\n' "$format" "$(median < "$work/native")" "$(median < "$work/format")" \
        "$(median < "$work/ratio")" "$lines"
done
