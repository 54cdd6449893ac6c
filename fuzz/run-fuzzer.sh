#!/usr/bin/env bash
# Runs one libFuzzer driver for a while from its seeds: run-fuzzer.sh DRIVER WORKDIR SEED...
# A seed is a folder or a file. Folders are read and never written: what the run finds worth
# keeping goes to WORKDIR/corpus, which later runs start from as well, and a crashing, leaking or
# slow input to WORKDIR/ under libFuzzer's own name for it (crash-..., leak-..., timeout-...). A seed
# that does not exist (the corpus beside the project on a machine without it) is reported and
# skipped, as the regression drivers skip it.
#
# FOLIVO_FUZZ_SECONDS sets the time (30 s unless given); any finding fails the run.
set -euo pipefail

driver=$1
workdir=$2
shift 2
seconds=${FOLIVO_FUZZ_SECONDS:-30}

mkdir -p "$workdir/corpus"
folders=()
files=()
for seed in "$@"; do
  if [ -d "$seed" ]; then
    folders+=("$seed")
  elif [ -f "$seed" ]; then
    files+=("$seed")
  else
    echo "skipping $seed: no such file or directory" >&2
  fi
done
seed_inputs=()
if [ ${#files[@]} -gt 0 ]; then
  seed_inputs=("-seed_inputs=$(IFS=,; echo "${files[*]}")")
fi

# The sanitizers stop at their first report, as in the sanitizer build's tests; the leak
# suppressions are that build's, for libraries this build does not compile either.
here=$(cd "$(dirname "$0")" && pwd)
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/../tests/lsan.supp}

# An input taking more than a minute is a finding of its own: every driver caps the work one
# input can ask for.
exec "$driver" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
  -artifact_prefix="$workdir/" "${seed_inputs[@]}" "$workdir/corpus" "${folders[@]}"
