#!/usr/bin/env bash
# Runs receipt_intake_benchmark of two builds side by side and prints, for
# each case the two have in common, the median over the rounds of each build
# with its spread (lowest-highest) and the median of the rounds' ratios
# (after / before).
#
#   bench/compare_intake_builds.sh [--slow-fsync MS] [--baud BAUD] BEFORE_BUILD AFTER_BUILD [ROUNDS] [FILTER]
#
# BEFORE_BUILD, AFTER_BUILD: build folders (each with
# bench/receipt_intake_benchmark); ROUNDS: how many times each case runs
# of each build (default 5); FILTER: a --benchmark_filter regular
# expression (default: every case). Each case of the two builds runs back
# to back, the first of the two alternating from round to round, so that
# a change in the machine's load falls on both alike; a ratio is taken
# within a round.
#
# The two programs need not have the same cases: a case is matched by its
# family and parameters, an argument one build does not have counting as
# its default there ("baud:0", the line passing every byte at once, and
# "sales:1"). Only cases both have run; those only one build has are
# listed, not run.
#
# --baud BAUD: only the cases whose register's line is held to BAUD baud
# (each family has one at 115200: Celdra, Datecs and Daisy); a build whose
# cases give no speed has none of them.
#
# --slow-fsync MS: both programs run with AFTER_BUILD's
# bench/libslow_fsync_preload.so preloaded (BEFORE_BUILD's when AFTER_BUILD
# has none), which makes every fsync, fdatasync and syncfs take MS
# milliseconds more. It slows a build that has no flush seam the same as one
# that has, so only the cases without added flush time (flush_ms:0) run.
#
# Pin the runs to cores of their own, e.g. taskset -c 6,7 bench/compare_intake_builds.sh ...
# An older build without the benchmark, or without the cases wanted: copy
# receipt_intake_benchmark.cpp, running_intake.h and its CMake lines into a
# worktree of it (where it has no SyncFile seam, make TSlowDisk do nothing;
# where its Celdra emulator has no line speed, drop that call: its Celdra
# cases then run on an instant line) and use --slow-fsync.
#
# Drop to open: the median (p50_ms) and the mean (mean_ms) of each run's
# 100 receipts, in milliseconds; a ratio over 1 is slower. Receipts a
# second (receipts_per_s): a ratio under 1 is slower; beside it, where a
# build gives them, what each receipt cost the register's line
# (frames_per_receipt, line_bytes_per_receipt; a build without them shows
# "-"). Every run's figures
# are kept in a file named on the last line.
set -euo pipefail

slow_fsync_ms=
baud=
while [[ ${1:-} == --* ]]; do
  case $1 in
    --slow-fsync) slow_fsync_ms=${2:?milliseconds a flush}; shift 2 ;;
    --baud) baud=${2:?the line speed}; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
before=${1:?before build folder}
after=${2:?after build folder}
rounds=${3:-5}
filter=${4:-.}
program() { echo "$1/bench/receipt_intake_benchmark"; }
for build in "$before" "$after"; do
  [[ -x $(program "$build") ]] || { echo "no $(program "$build"): build the target receipt_intake_benchmark" >&2; exit 1; }
done
preload=()
if [[ -n $slow_fsync_ms ]]; then
  shim=
  for build in "$after" "$before"; do
    [[ -f $build/bench/libslow_fsync_preload.so ]] && { shim=$(realpath "$build/bench/libslow_fsync_preload.so"); break; }
  done
  [[ -n $shim ]] || { echo "no libslow_fsync_preload.so in either build: build the target slow_fsync_preload" >&2; exit 1; }
  preload=(env LD_PRELOAD="$shim" SLOW_FSYNC_MS="$slow_fsync_ms")
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
runs_kept=$(mktemp --suffix=.runs)

# A case's name with the parts that tell nothing: the "iterations:1" and
# "real_time" the benchmark adds, and the arguments at their default.
key_of() {
  sed -E 's#/iterations:[0-9]+##; s#/real_time$##; s#/baud:0(/|$)#\1#; s#/sales:1(/|$)#\1#; s#/$##'
}

# A build's cases: "key name" lines, those the options leave out dropped.
cases_of() {  # build
  QT_QPA_PLATFORM=offscreen "$(program "$1")" --benchmark_list_tests --benchmark_filter="$filter" 2>/dev/null |
    while read -r name; do
      key=$(key_of <<<"$name")
      [[ -n $slow_fsync_ms && $key != */flush_ms:0* ]] && continue
      [[ -n $baud && $key != */baud:$baud* ]] && continue
      echo "$key $name"
    done | LC_ALL=C sort
}
cases_of "$before" >"$out/before.cases"
cases_of "$after" >"$out/after.cases"
LC_ALL=C join -j 1 "$out/before.cases" "$out/after.cases" >"$out/both"
while read -r key _; do echo "only in $before: $key"; done < <(LC_ALL=C join -v 1 -j 1 "$out/before.cases" "$out/after.cases")
while read -r key _; do echo "only in $after: $key"; done < <(LC_ALL=C join -v 2 -j 1 "$out/before.cases" "$out/after.cases")
[[ -s $out/both ]] || { echo "the two builds have no case in common" >&2; exit 1; }

# One case of one build: "tag round key/counter value" lines; "error" for
# the value when the run failed or gave nothing. (The cases' names hold
# nothing a filter would read as more than itself.)
run() {  # build, tag, round, key, name
  local lines
  lines=$(QT_QPA_PLATFORM=offscreen "${preload[@]}" "$(program "$1")" --benchmark_format=csv \
            --benchmark_filter="^$5\$" 2>/dev/null |
    awk -F, -v tag="$2" -v round="$3" -v key="$4" '
      NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i }; next }
      { if (key ~ /^BM_DropToOpen/) { counters[1] = "p50_ms"; counters[2] = "mean_ms"; n = 2 }
        else { counters[1] = "receipts_per_s"; n = 1 }
        failed = $col["error_occurred"] == "true"
        for (c = 1; c <= n; c++)
          print tag, round, key "/" counters[c], (failed || $col[counters[c]] == "" ? "error" : $col[counters[c]])
        # What a receipt cost the line, where the build tells it.
        for (c in line) if (!failed && (line[c] in col) && $col[line[c]] != "") print tag, round, key "/" line[c], $col[line[c]] }
      BEGIN { line[1] = "frames_per_receipt"; line[2] = "line_bytes_per_receipt" }') || true
  [[ -n $lines ]] || lines="$2 $3 $4 error"
  echo "$lines" >>"$out/runs"
}

for ((r = 1; r <= rounds; r++)); do
  echo "round $r of $rounds" >&2
  while read -r key before_name after_name; do
    if ((r % 2)); then
      run "$before" before "$r" "$key" "$before_name"; run "$after" after "$r" "$key" "$after_name"
    else
      run "$after" after "$r" "$key" "$after_name"; run "$before" before "$r" "$key" "$before_name"
    fi
  done <"$out/both"
done
cp "$out/runs" "$runs_kept"

awk '
  function sorted_list(list, sorted,   count, p, q, t) {
    count = split(list, sorted, " ")
    for (p = 2; p <= count; p++)
      for (q = p; q > 1 && sorted[q - 1] + 0 > sorted[q] + 0; q--) { t = sorted[q]; sorted[q] = sorted[q - 1]; sorted[q - 1] = t }
    return count
  }
  function median(list,   count, sorted) {
    count = sorted_list(list, sorted)
    return count % 2 ? sorted[(count + 1) / 2] : (sorted[count / 2] + sorted[count / 2 + 1]) / 2
  }
  function spread(list,   count, sorted) {
    count = sorted_list(list, sorted)
    return sprintf("%.2f-%.2f", sorted[1], sorted[count])
  }
  { tag = $1; round = $2; key = $3; names[key] = 1
    if ($4 == "error") errors[key] = 1
    else { values[tag, key] = values[tag, key] " " $4; value[tag, round, key] = $4; rounds[round] = 1 } }
  END {
    printf "%-72s %9s %15s %9s %15s %7s\n", "case", "before", "(spread)", "after", "(spread)", "ratio"
    for (key in names) order[++n] = key
    for (i = 2; i <= n; i++) for (j = i; j > 1 && order[j - 1] > order[j]; j--) { t = order[j]; order[j] = order[j - 1]; order[j - 1] = t }
    for (i = 1; i <= n; i++) {
      key = order[i]
      if (key in errors) { printf "%-72s %9s\n", key, "error in a run"; continue }
      # A figure one build does not give (the line counters of an older build).
      if (values["before", key] == "" || values["after", key] == "") {
        printf "%-72s %9s %15s %9s\n", key, values["before", key] == "" ? "-" : median(values["before", key]), "",
               values["after", key] == "" ? "-" : median(values["after", key])
        continue
      }
      ratios = ""
      for (r in rounds)
        if (value["before", r, key] > 0 && value["after", r, key] != "")
          ratios = ratios " " value["after", r, key] / value["before", r, key]
      printf "%-72s %9.2f %15s %9.2f %15s %7.3f\n", key, median(values["before", key]), spread(values["before", key]),
             median(values["after", key]), spread(values["after", key]), median(ratios)
    }
  }' "$out/runs"
echo "every run: $runs_kept (tag round case/counter value)"
