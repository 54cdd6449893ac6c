# Sourced by the benchmark scripts: `fastest CMD ARGS…` runs the command $TRIES times and prints
# the fastest wall time in seconds; the output of that fastest run stays in "$work/out". A run
# that fails still counts (the scripts report the figures whatever they are). Needs $work and
# $TRIES.
fastest() {
  local best="" t start end
  for _ in $(seq "$TRIES"); do
    start=$(date +%s.%N)
    "$@" >"$work/run" 2>/dev/null || true
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; cp "$work/run" "$work/out"; fi
  done
  printf '%.4f\n' "$best"
}
