#!/usr/bin/env bash
# Builds tandril and its tests in build-tests/ (release, Ninja: a folder of
# its own, so that it never meets the build/ of the Quick start, whatever
# generator configured that) and runs the whole test suite.  The
# tests also run the tools that users feed the output to (bedtools,
# GenomeTools, mandoc, Chromium, Snakemake); those missing on this Debian
# machine are installed first with apt-get (as root, or through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

# g++, cmake, ninja and GoogleTest build the programs and the tests;
# libisal-dev inflates gzip input fast (zlib1g-dev is the fallback); tabix
# (bgzip), bedtools, genometools and mandoc are run by the tests; bsdutils
# (script) gives a test a terminal; chromium renders the HTML report and
# snakemake runs the workflow, also on a one-node Slurm cluster that a test
# starts from slurm-wlm and munge.
packages=(g++ cmake ninja-build libgtest-dev libisal-dev zlib1g-dev tabix bedtools genometools mandoc bsdutils
          chromium snakemake slurm-wlm munge ${TANDRIL_EXTRA_PACKAGES:-})
need=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" apt-get install -y -q "${need[@]}"
fi

jobs=${TANDRIL_JOBS:-$(nproc)}
build=${TANDRIL_TEST_BUILD:-build-tests}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDRIL_TESTS=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
