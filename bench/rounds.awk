# Sourced by the bench scripts' summaries (awk -f bench/rounds.awk -f PROGRAM): the statistics of
# a benchmark's rounds. Each function takes an array a[1..n] of one figure's rounds, sorts it in
# place, and answers its median, its spread (the fastest and the slowest round, printed by fmt),
# or whether a target is met: only when the whole spread is under it.
function sort(a, n,   i, j, t) { for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t } }
function median(a, n) { sort(a, n); return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
function spread(a, n, fmt) { sort(a, n); return sprintf(fmt " to " fmt, a[1], a[n]) }
function verdict(a, n, target) { sort(a, n); return a[n] <= target ? "met" : (a[1] > target ? "missed" : "not met (the spread crosses the target)") }
