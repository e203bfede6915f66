#!/usr/bin/env bash
# Runs receipt_intake_benchmark of two builds side by side and prints, for
# each case, the median over the rounds of each build and the median of the
# rounds' ratios (after / before).
#
#   bench/compare_intake_builds.sh [--slow-fsync MS] BEFORE_BUILD AFTER_BUILD [ROUNDS] [FILTER]
#
# BEFORE_BUILD, AFTER_BUILD: build folders (each with
# bench/receipt_intake_benchmark); ROUNDS: how many times each case runs
# of each build (default 5); FILTER: a --benchmark_filter regular
# expression (default: every case). Each case of the two builds runs back
# to back, the first of the two alternating from round to round, so that
# a change in the machine's load falls on both alike; a ratio is taken
# within a round.
#
# --slow-fsync MS: both programs run with AFTER_BUILD's
# bench/libslow_fsync_preload.so preloaded, which makes every fsync,
# fdatasync and syncfs take MS milliseconds more. It slows a build that has
# no flush seam the same as one that has, so FILTER defaults then to the
# cases without added flush time (flush_ms:0).
#
# Pin the runs to cores of their own, e.g. taskset -c 6,7 bench/compare_intake_builds.sh ...
# An older build without the benchmark: copy receipt_intake_benchmark.cpp,
# running_intake.h and its CMake lines into a worktree of it (where it has no
# SyncFile seam, make TSlowDisk do nothing) and use --slow-fsync.
#
# Drop to open: the median (p50_ms) and the mean (mean_ms) of each run's
# 100 receipts, in milliseconds; a ratio over 1 is slower. Receipts a
# second (receipts_per_s): a ratio under 1 is slower.
set -euo pipefail

slow_fsync_ms=
if [[ ${1:-} == --slow-fsync ]]; then
  slow_fsync_ms=${2:?milliseconds a flush}
  shift 2
fi
before=${1:?before build folder}
after=${2:?after build folder}
rounds=${3:-5}
filter=${4:-$([[ -n $slow_fsync_ms ]] && echo 'flush_ms:0/' || echo .)}
preload=()
if [[ -n $slow_fsync_ms ]]; then
  shim=$(realpath "$after/bench/libslow_fsync_preload.so")
  [[ -f $shim ]] || { echo "no $shim: build the target slow_fsync_preload" >&2; exit 1; }
  preload=(env LD_PRELOAD="$shim" SLOW_FSYNC_MS="$slow_fsync_ms")
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

program() { echo "$1/bench/receipt_intake_benchmark"; }

# One case of one build: "tag round case/counter value" lines.
run() {  # build, tag, round, case
  QT_QPA_PLATFORM=offscreen "${preload[@]}" "$(program "$1")" --benchmark_format=csv --benchmark_filter="^$4\$" 2>/dev/null |
    awk -F, -v tag="$2" -v round="$3" '
      NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i }; next }
      { gsub(/"/, "", $1)
        sub(/\/iterations:1\/real_time$/, "", $1)
        if ($1 ~ /^BM_DropToOpen/) { counters[1] = "p50_ms"; counters[2] = "mean_ms"; n = 2 }
        else { counters[1] = "receipts_per_s"; n = 1 }
        for (c = 1; c <= n; c++)
          print tag, round, $1 "/" counters[c], ($col["error_occurred"] == "true" ? "error" : $col[counters[c]]) }' \
      >>"$out/runs"
}

mapfile -t cases < <(QT_QPA_PLATFORM=offscreen "$(program "$after")" --benchmark_list_tests \
                       --benchmark_filter="$filter" 2>/dev/null)
for ((r = 1; r <= rounds; r++)); do
  echo "round $r of $rounds" >&2
  for case in "${cases[@]}"; do
    if ((r % 2)); then
      run "$before" before "$r" "$case"; run "$after" after "$r" "$case"
    else
      run "$after" after "$r" "$case"; run "$before" before "$r" "$case"
    fi
  done
done

awk '
  function median(list,   count, sorted, p, q, t) {
    count = split(list, sorted, " ")
    for (p = 2; p <= count; p++)
      for (q = p; q > 1 && sorted[q - 1] + 0 > sorted[q] + 0; q--) { t = sorted[q]; sorted[q] = sorted[q - 1]; sorted[q - 1] = t }
    return count % 2 ? sorted[(count + 1) / 2] : (sorted[count / 2] + sorted[count / 2 + 1]) / 2
  }
  { tag = $1; round = $2; key = $3; names[key] = 1
    if ($4 == "error") errors[key] = 1
    else { values[tag, key] = values[tag, key] " " $4; value[tag, round, key] = $4; rounds[round] = 1 } }
  END {
    printf "%-64s %10s %10s %7s\n", "case", "before", "after", "ratio"
    for (key in names) order[++n] = key
    for (i = 2; i <= n; i++) for (j = i; j > 1 && order[j - 1] > order[j]; j--) { t = order[j]; order[j] = order[j - 1]; order[j - 1] = t }
    for (i = 1; i <= n; i++) {
      key = order[i]
      if (key in errors) { printf "%-64s %10s\n", key, "error in a run"; continue }
      ratios = ""
      for (r in rounds)
        if (value["before", r, key] > 0 && value["after", r, key] != "")
          ratios = ratios " " value["after", r, key] / value["before", r, key]
      printf "%-64s %10.2f %10.2f %7.3f\n", key, median(values["before", key]), median(values["after", key]),
             median(ratios)
    }
  }' "$out/runs"
