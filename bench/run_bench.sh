#!/usr/bin/env bash
# Benchmarks of tandril: builds in release mode, prepares the inputs, and
# prints for each input one table with, side by side in the same run, the
# floors (wc -l and cat on the same file), tandril under several settings
# and thread counts, tandril-classic, and the peer tools trf and tantan
# where their Debian packages are installed; then the threads curve (1, 2,
# 4, 8 threads and all cores) on the synthetic genome, on its one-record
# form and on the Drosophila file; CATTC satellites of 4 to 32 Mbp (8 under
# --quick), 10 Mbp runs of N and of A, fail scores far below zero on
# the first 10 kb of the lambda genome, and mild mismatch scores with deep
# nesting on the lambda genome, the Drosophila file and a CA satellite
# (smaller cuts under --quick).  Each figure is the wall time
# and the peak resident memory of one whole process (GNU time -v); each
# command is capped by a timeout and shown as "timeout" when it hits it.
#
# Usage: bench/run_bench.sh [options]
#   --quick          small inputs only (the shared genomes and the hard cases;
#                    the threads curve on the Drosophila file only), without
#                    the peers unless --peers is given: trf and tantan alone
#                    take minutes there, tandril's rows about 20 seconds
#   --memory         also stream a file of a few GB through a pipe and check
#                    that the peak memory stays near the largest record
#   --stream-gb N    size of that stream (default 3)
#   --timeout S      cap of each command in seconds (default 120)
#   --case-timeout S cap on the small hard cases of flanks/ (default 30)
#   --runs N         runs of each command; the median wall time is shown (default 1)
#   --work DIR       where the inputs are made and kept (default /tmp/tandril-bench)
#   --no-build       use the binaries of build-bench as they are
#   --no-peers       skip trf and tantan
#   --peers          run trf and tantan under --quick too
# The tables also go to bench/results/DATE.txt.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
work=/tmp/tandril-bench
timeout_s=120
case_timeout=30
runs=1
quick=0
memory=0
stream_gb=3
build=1
peers=

while [ $# -gt 0 ]; do
    case "$1" in
    --quick) quick=1 ;;
    --memory) memory=1 ;;
    --stream-gb) stream_gb=$2; shift ;;
    --timeout) timeout_s=$2; shift ;;
    --case-timeout) case_timeout=$2; shift ;;
    --runs) runs=$2; shift ;;
    --work) work=$2; shift ;;
    --no-build) build=0 ;;
    --no-peers) peers=0 ;;
    --peers) peers=1 ;;
    -h | --help) sed -n '2,31p' "$0"; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done

[ -n "$peers" ] || peers=$((1 - quick))
cores=$(nproc)
mkdir -p "$work" "$root/bench/results"
results="$root/bench/results/$(date -u +%Y-%m-%d_%H%M).txt"

# Packages that the run needs or compares with, when they can be installed.
want_package() { # command package
    command -v "$1" >/dev/null 2>&1 && return 0
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$2" >/dev/null 2>&1 ||
            { apt-get update -q >/dev/null 2>&1 && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$2" >/dev/null 2>&1; } || true
    fi
    command -v "$1" >/dev/null 2>&1
}
[ -x /usr/bin/time ] || want_package /usr/bin/time time || { echo "GNU time (package time) is needed" >&2; exit 1; }
have_trf=0
have_tantan=0
if [ "$peers" = 1 ]; then
    want_package trf trf && have_trf=1
    want_package tantan tantan && have_tantan=1
fi

if [ "$build" = 1 ]; then
    cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDRIL_TESTS=OFF >/dev/null
    cmake --build "$root/build-bench" -j "$((cores < 8 ? cores : 8))" >/dev/null
fi
tandril=$root/build-bench/tandril/tandril
classic=$root/build-bench/classic/tandril-classic
[ -x "$tandril" ] || { echo "no $tandril: build first" >&2; exit 1; }
have_classic=0
[ -x "$classic" ] && have_classic=1

# Inputs, made once and kept in the work folder.
prepare_inputs() {
    local data=$root/../shared/data
    [ -d "$data" ] || data=/work/shared/data
    [ -d "$data" ] ||
        echo "no genome folder ../shared/data beside the checkout: the tables of real genomes are left out" >&2
    for gz in "$data"/*.fa.gz; do
        [ -f "$gz" ] || continue
        local plain=$work/$(basename "${gz%.gz}")
        [ -s "$plain" ] || gzip -dc "$gz" >"$plain"
    done
    [ -s "$work/flanks/cattc2m.fa" ] || python3 "$here/make_cases.py" flanks "$work/flanks" >/dev/null
    local mbp base
    for mbp in 4 8 16 32; do
        [ "$quick" = 1 ] && [ "$mbp" -gt 8 ] && continue
        [ -s "$work/satellite$mbp.fa" ] || python3 "$here/make_cases.py" satellite "$work/satellite$mbp.fa" "$mbp"
    done
    [ -s "$work/random10.fa" ] || python3 "$here/make_cases.py" long "$work/random10.fa" 10
    if [ ! -s "$work/lambda10k.fa" ] && [ -s "$work/lambda_virus.fa" ]; then
        { echo ">lambda10k"; grep -v '^>' "$work/lambda_virus.fa" | tr -d '\n' | head -c 10000; echo; } >"$work/lambda10k.fa"
    fi
    if [ -s "$work/lambda_virus.fa" ]; then
        local n
        for n in 400 3000 34000; do
            [ -s "$work/lambda$n.fa" ] || python3 "$here/make_cases.py" prefix "$work/lambda_virus.fa" "$work/lambda$n.fa" "$n"
        done
    fi
    if [ -s "$work/dm3_upstream2000.fa" ] && [ ! -s "$work/dm3_first1000.fa" ]; then
        awk '/^>/ { n++ } n <= 1000' "$work/dm3_upstream2000.fa" >"$work/dm3_first1000.fa"
    fi
    [ "$quick" = 1 ] || [ -s "$work/ca_satellite.fa" ] || python3 "$here/make_cases.py" ca_satellite "$work/ca_satellite.fa"
    for base in N A; do
        [ -s "$work/run$base.fa" ] || python3 "$here/make_cases.py" run "$work/run$base.fa" 10 "$base"
    done
    if [ "$quick" = 0 ]; then
        local synth=$root/../shared/tools/make_synth.py
        [ -f "$synth" ] || synth=/work/shared/tools/make_synth.py
        if [ -f "$synth" ]; then
            [ -s "$work/synth100.fa" ] || python3 "$synth" --out "$work/synth100.fa" >/dev/null
            [ -s "$work/synth100_one.fa" ] ||
                python3 "$synth" --out "$work/synth100_one.fa" --records 1 --record-len 100000000 >/dev/null
        else
            echo "no ../shared/tools/make_synth.py beside the checkout: the synthetic genomes are left out" >&2
        fi
        [ -s "$work/long250.fa" ] || python3 "$here/make_cases.py" long "$work/long250.fa" 250
    fi
}

# Runs one command under GNU time and a timeout; prints "wall peak_kb status".
# The command's standard input is $stdin_file when set, else /dev/null.
time_once() {
    local log=$work/time.log
    local input=${stdin_file:-/dev/null}
    local rc=0 begin end
    # GNU time gives the peak memory; its wall clock has only 10 ms steps,
    # so the wall time is taken here in nanoseconds.
    begin=$(date +%s%N)
    (cd "$work/scratch" && /usr/bin/time -v -o "$log" timeout "$timeout_s" "$@" <"$input" >/dev/null 2>"$work/stderr.log") || rc=$?
    end=$(date +%s%N)
    local wall peak
    wall=$(awk -v a="$begin" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")
    local status=ok
    if [ "$rc" = 124 ]; then status=timeout; elif [ "$rc" != 0 ]; then status="exit $rc"; fi
    echo "$wall $peak $status"
}

# measure LABEL COMMAND...: adds one row; the median wall of $runs runs.
rows=()
floor_wall=
measure() {
    local label=$1
    shift
    local walls=() peak=0 status=ok line
    for ((i = 0; i < runs; i++)); do
        line=$(time_once "$@")
        read -r w p s <<<"$line"
        walls+=("$w")
        [ "${p:-0}" -gt "$peak" ] && peak=$p
        [ "$s" != ok ] && status=$s
        [ "$s" = timeout ] && break
    done
    local wall
    wall=$(printf '%s\n' "${walls[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
    [ -z "$floor_wall" ] && floor_wall=$wall
    rows+=("$label|$wall|$peak|$status")
    last_wall=$wall
}

print_table() { # title
    local title=$1
    {
        echo
        echo "== $title"
        printf '%-44s %10s %10s %10s  %s\n' command "wall s" "x wc -l" "peak MiB" status
        local row label wall peak status ratio
        for row in "${rows[@]}"; do
            IFS='|' read -r label wall peak status <<<"$row"
            ratio=$(awk -v w="$wall" -v f="$floor_wall" 'BEGIN { if (f > 0) printf "%.1f", w / f; else print "-" }')
            [ "$status" = timeout ] && wall=">$timeout_s" && ratio=-
            printf '%-44s %10s %10s %10.1f  %s\n' "$label" "$wall" "$ratio" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$status"
        done
    } | tee -a "$results"
    rows_kept=("${rows[@]}")
    rows=()
    floor_wall=
}

speedup_note() { # one-thread wall, many-thread wall, what
    awk -v a="$1" -v b="$2" -v c="$cores" -v what="$3" 'BEGIN {
        if (b > 0) printf "threads speed-up %s: %.2f x on %d cores (%.2f x cores)\n", what, a / b, c, a / b / c }' |
        tee -a "$results"
}

bench_file() { # file [full]
    local file=$1 full=${2:-1}
    stdin_file=
    measure "wc -l" wc -l "$file"
    measure "cat" cat "$file"
    measure "tandril" "$tandril" "$file"
    local one=$last_wall one_status=${rows[-1]##*|}
    measure "tandril -r 0" "$tandril" -r 0 "$file"
    local one_r0=$last_wall one_r0_status=${rows[-1]##*|}
    measure "tandril -r 20" "$tandril" -r 20 "$file"
    measure "tandril -A" "$tandril" -A "$file"
    measure "tandril -R 5 -j" "$tandril" -R 5 -j "$file"
    measure "tandril --threads $cores" "$tandril" --threads "$cores" "$file"
    local many=$last_wall many_status=${rows[-1]##*|}
    measure "tandril --threads $cores -r 0" "$tandril" --threads "$cores" -r 0 "$file"
    local many_r0=$last_wall
    if [ "$have_classic" = 1 ]; then
        measure "tandril-classic" "$classic" "$file"
    else
        rows+=("tandril-classic|0|0|absent")
    fi
    if [ "$full" = 1 ] && [ "$have_trf" = 1 ]; then
        stdin_file=$file measure "trf - 2 7 7 80 10 50 500 -h -ngs <file" trf - 2 7 7 80 10 50 500 -h -ngs
    fi
    if [ "$full" = 1 ] && [ "$have_tantan" = 1 ]; then
        measure "tantan -f4" tantan -f4 "$file"
    fi
    print_table "$(basename "$file") ($(wc -c <"$file") bytes)"
    [ "$one_status" = ok ] && [ "$many_status" = ok ] && speedup_note "$one" "$many" "(defaults)"
    [ "$one_r0_status" = ok ] && speedup_note "$one_r0" "$many_r0" "(-r 0)"
    return 0
}

# The threads curve: tandril under the defaults on 1, 2, 4, 8 and all cores,
# each row with its speed-up over one thread (and that over the cores).
bench_threads() { # file
    local file=$1 counts=() n one=
    stdin_file=
    for n in 1 2 4 8 "$cores"; do
        [ "$n" -le "$cores" ] && [[ " ${counts[*]} " != *" $n "* ]] && counts+=("$n")
    done
    measure "wc -l" wc -l "$file"
    for n in "${counts[@]}"; do
        measure "tandril --threads $n" "$tandril" --threads "$n" "$file"
        [ "$n" = 1 ] && one=$last_wall
    done
    print_table "threads curve: $(basename "$file")"
    local row label wall peak status
    for row in "${rows_kept[@]}"; do
        IFS='|' read -r label wall peak status <<<"$row"
        [ "$status" = ok ] || continue
        case "$label" in "tandril --threads "*)
            awk -v a="$one" -v b="$wall" -v n="${label#tandril --threads }" 'BEGIN {
                if (b > 0) printf "threads speed-up --threads %d: %.2f x (%.2f x threads)\n", n, a / b, a / b / n }' |
                tee -a "$results" ;;
        esac
    done
    return 0
}

mkdir -p "$work/scratch"
prepare_inputs
{
    echo "tandril benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')"
    echo "machine: $cores cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), load $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "each command capped at ${timeout_s} s; median of $runs run(s); x wc -l: wall time over that of wc -l on the same file"
    [ "$have_classic" = 1 ] || echo "tandril-classic: not built, skipped"
    if [ "$peers" = 0 ]; then
        echo "trf, tantan: left out (--no-peers, or --quick without --peers)"
    else
        [ "$have_trf" = 1 ] || echo "trf: not installed, skipped"
        [ "$have_tantan" = 1 ] || echo "tantan: not installed, skipped"
    fi
} | tee "$results"

if [ "$quick" = 0 ]; then
    for f in "$work/synth100.fa" "$work/synth100_one.fa"; do
        [ -s "$f" ] && bench_file "$f"
    done
fi
for f in "$work"/dm3_upstream2000.fa "$work"/ecoli_mg1655.fa "$work"/lambda_virus.fa "$work"/trf_test_seqs.fa; do
    [ -s "$f" ] && bench_file "$f"
done
if [ "$quick" = 0 ]; then
    bench_threads "$work/synth100.fa"
    bench_threads "$work/synth100_one.fa"
fi
[ -s "$work/dm3_upstream2000.fa" ] && bench_threads "$work/dm3_upstream2000.fa"
saved_timeout=$timeout_s
timeout_s=$case_timeout
for f in "$work"/flanks/*.fa; do
    bench_file "$f"
done
timeout_s=$saved_timeout

# Satellite arrays of whole assemblies: the time should grow with the size.
stdin_file=
for mbp in 4 8 16 32; do
    file=$work/satellite$mbp.fa
    [ -s "$file" ] || continue
    measure "tandril, satellite $mbp Mbp" "$tandril" "$file"
    if [ "$have_classic" = 1 ]; then
        measure "tandril-classic, satellite $mbp Mbp" "$classic" "$file"
    fi
done
floor_wall=0
print_table "CATTC satellites (3 % substitutions, 1 % indels), one thread"

# Runs of N and of one base against random bases of the same length.
for f in random10 runN runA; do
    measure "wc -l $f" wc -l "$work/$f.fa"
    measure "tandril $f" "$tandril" "$work/$f.fa"
    [ "$have_classic" = 1 ] && measure "tandril-classic $f" "$classic" "$work/$f.fa"
done
print_table "10 Mbp of random bases, of N and of A"

# Fail scores far below zero: every walk lives until the degrade bound ends
# it, on the first 10 kb of the lambda genome.
if [ -s "$work/lambda10k.fa" ]; then
    for fail in -2147483648 -1000000; do
        measure "tandril -f $fail, 10 kb of lambda" "$tandril" -f "$fail" "$work/lambda10k.fa"
    done
    floor_wall=0
    print_table "extreme fail scores, one thread"
fi

# Mild mismatch scores and deep nesting: walks that stay alive far below
# their best and nest many levels deep.
stdin_file=
if [ -s "$work/lambda34000.fa" ]; then
    if [ "$quick" = 0 ]; then
        measure "tandril -n -1, lambda (48.5 kb)" "$tandril" -n -1 "$work/lambda_virus.fa"
        measure "tandril -n -1 -f -16 -r 11 -s 17, lambda 3 kb" "$tandril" -n -1 -f -16 -r 11 -s 17 "$work/lambda3000.fa"
    fi
    measure "tandril -n -1, lambda 34 kb" "$tandril" -n -1 "$work/lambda34000.fa"
    measure "tandril -n -1 -f -16 -r 11 -s 17, lambda 400 b" "$tandril" -n -1 -f -16 -r 11 -s 17 "$work/lambda400.fa"
    measure "tandril -m 1 -n -1 -d 30 -r 11 -s 50, lambda 3 kb" "$tandril" -m 1 -n -1 -d 30 -r 11 -s 50 "$work/lambda3000.fa"
fi
if [ -s "$work/dm3_first1000.fa" ]; then
    [ "$quick" = 0 ] && measure "tandril -m 4 -R 12 -s 80 -v 4 -u 4, Drosophila" "$tandril" -m 4 -R 12 -s 80 -v 4 -u 4 "$work/dm3_upstream2000.fa"
    measure "tandril -m 4 -R 12 -s 80 -v 4 -u 4, 1000 Drosophila records" "$tandril" -m 4 -R 12 -s 80 -v 4 -u 4 "$work/dm3_first1000.fa"
fi
if [ "$quick" = 0 ]; then
    measure "tandril -m 2 -n -3 -s 20 -r 8, CA satellite in 4.2 Mbp" "$tandril" -m 2 -n -3 -s 20 -r 8 "$work/ca_satellite.fa"
fi
floor_wall=0
[ "${#rows[@]}" -gt 0 ] && print_table "mild mismatch scores and deep nesting, one thread"

if [ "$quick" = 0 ]; then
    # Growing the bases of one 250 Mbp record in 1 MiB steps: a run that does
    # little else (perfect repeats of five bases only) against the floors.
    stdin_file=
    file=$work/long250.fa
    measure "wc -l" wc -l "$file"
    measure "cat" cat "$file"
    measure "tandril -r 0 -v 5 -u 5" "$tandril" -r 0 -v 5 -u 5 "$file"
    measure "tandril -r 0" "$tandril" -r 0 "$file"
    print_table "one record of 250 Mbp: the growing bases buffer"
fi

if [ "$memory" = 1 ]; then
    # Many records, a few GB in all, through a pipe: the peak memory should
    # stay near the largest record (200 Mbp) plus a small constant.
    largest=200
    for threads in 1 "$cores"; do
        rc=0
        (cd "$work/scratch" && python3 "$here/make_cases.py" stream "$stream_gb" "$largest" |
            /usr/bin/time -v -o "$work/time.log" "$tandril" --threads "$threads" -r 0 /dev/stdin >/dev/null) || rc=$?
        wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
            n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$work/time.log")
        peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.log")
        rows+=("stream ${stream_gb} GB: tandril --threads $threads -r 0 /dev/stdin|$wall|$peak|$([ $rc = 0 ] && echo ok || echo "exit $rc")")
    done
    floor_wall=0
    print_table "memory: ${stream_gb} GB of records through a pipe, largest record ${largest} Mbp (= $((largest * 1000000 / 1048576)) MiB)"
fi
echo "results in $results"
