#!/usr/bin/env bash
# Times lexigard against other spell checkers and a bare read-and-split loop, interleaved.
#
#   bash bench/run.sh
#
# Installs what is missing (Debian packages), builds lexigard and its dictionary in
# build-bench/, makes the corpora from the King James Bible, runs every command once per round
# in turn, and writes the table (medians, ratios, peak memory, start-up) into
# docs/performance.md, between its two marker lines, and the chart into docs/speed.png; the
# table alone is kept in build-bench/speed/results.md. ROUNDS (default 7) sets the rounds,
# SLOW_ROUNDS (default 3) caps those of the checkers that take seconds, START_ROUNDS (default
# 300) those of the start-up; DICT_DIR points at another dictionary, BENCH_DIR moves the build
# and corpora.
# Every timed command runs on one CPU, BENCH_CPU (default the last one; "any" lets the system
# move them), so that none is moved between cores and their caches mid-run.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${BENCH_DIR:-$ROOT/build-bench}
ROUNDS=${ROUNDS:-7}
SLOW_ROUNDS=${SLOW_ROUNDS:-3}
START_ROUNDS=${START_ROUNDS:-300}
BENCH_CPU=${BENCH_CPU:-$(($(nproc) - 1))}
PAGE=$ROOT/docs/performance.md
CHART=$ROOT/docs/speed.png

# The page shows the table between these two lines; without them there is nowhere to put it.
BEGIN_MARK='<!-- the table below is written by bench/run.sh -->'
END_MARK='<!-- end of the table written by bench/run.sh -->'
if ! grep -qxF "$BEGIN_MARK" "$PAGE" || ! grep -qxF "$END_MARK" "$PAGE"; then
  echo "$PAGE lacks the two marker lines around the table" >&2
  exit 1
fi

# Debian packages: the corpus, the peers, the tools.
PACKAGES=(bible-kjv ispell iamerican aspell aspell-en hunspell hunspell-en-us spell hyperfine
  gnuplot-nox time gcc cmake ninja-build g++)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  SUDO=
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi

echo "building lexigard and its dictionary in $OUT" >&2
cmake -S "$ROOT" -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEXIGARD_TESTS=OFF >/dev/null
cmake --build "$OUT" >/dev/null
LEXIGARD=$OUT/bin/lexigard
DICT=${DICT_DIR:-$OUT/en_US}
for f in bisrch.dat comp.dat ram.tab disk.tab; do
  [ -f "$DICT/$f" ] || { echo "no $DICT/$f: the dictionary was not built" >&2; exit 1; }
done

WORK=$OUT/speed
RESULTS=$WORK/results.md
mkdir -p "$WORK"
cc -O2 -o "$WORK/floor" "$ROOT/bench/floor.c"
cc -O2 -o "$WORK/runner" "$ROOT/bench/runner.c"

# The corpora: the whole Bible with the verse labels removed, ten copies of it, one line.
BIBLE=$WORK/bible.txt
BIBLE10=$WORK/bible10.txt
ONELINE=$WORK/oneline.txt
if [ ! -s "$BIBLE" ]; then
  bible -f Gen1:1-Rev22:21 | sed -E 's/^[^ ]+ //' >"$BIBLE.tmp"
  mv "$BIBLE.tmp" "$BIBLE"
fi
if [ ! -s "$BIBLE10" ]; then
  for _ in 1 2 3 4 5 6 7 8 9 10; do cat "$BIBLE"; done >"$BIBLE10.tmp"
  mv "$BIBLE10.tmp" "$BIBLE10"
fi
echo "In the beginning God created the heaven and the earth." >"$ONELINE"

export LC_ALL=C
# LABEL, then whether it is slow, then the command; the corpus is appended or given on stdin.
# lexigard and the floor loop take the file as their argument, the peers read standard input.
commands() {
  local corpus=$1
  printf '%s\t%s\t%s\t%s\n' \
    "lexigard" 0 "$DICT" "arg $LEXIGARD" \
    "floor loop" 0 "$WORK" "arg $WORK/floor" \
    "wc -w" 0 "$WORK" "arg wc -w" \
    "ispell -l" 0 "$WORK" "stdin ispell -l -d american" \
    "aspell list" 0 "$WORK" "stdin aspell --lang=en list" \
    "hunspell -l (C)" 1 "$WORK" "stdin env LC_ALL=C hunspell -d en_US -l" \
    "hunspell -l (UTF-8)" 1 "$WORK" "stdin env LC_ALL=C.UTF-8 hunspell -d en_US -l" \
    "GNU spell" 1 "$WORK" "stdin spell"
}

# Writes the runner's plan for one corpus.
plan_for() {
  local corpus=$1 slow_rounds=$2
  commands "$corpus" | while IFS=$'\t' read -r label slow dir how; do
    local mode=${how%% *} argv=${how#* } max=0
    [ "$slow" = 1 ] && max=$slow_rounds
    if [ "$mode" = arg ]; then
      printf '%s\t%s\t-\t%s\t%s %s\n' "$label" "$dir" "$max" "$argv" "$corpus"
    else
      printf '%s\t%s\t%s\t%s\t%s\n' "$label" "$dir" "$corpus" "$max" "$argv"
    fi
  done
}

plan_for "$BIBLE" "$SLOW_ROUNDS" >"$WORK/bible.plan"
plan_for "$BIBLE10" 1 >"$WORK/bible10.plan"

# Every command must succeed on its own before it is timed (lexigard exits 1 when it lists
# unknown words, the peers 0).
check_plan() {
  local plan=$1
  while IFS=$'\t' read -r label dir input max argv; do
    local in=$input
    [ "$in" = - ] && in=/dev/null
    # shellcheck disable=SC2086
    (cd "$dir" && $argv <"$in" >"$WORK/out.tmp" 2>/dev/null) || [ $? -eq 1 ] ||
      { echo "$label failed" >&2; exit 1; }
  done <"$plan"
}

# The runner, and so every command it starts, held on BENCH_CPU.
PIN=()
[ "$BENCH_CPU" = any ] || PIN=(taskset -c "$BENCH_CPU")

check_plan "$WORK/bible.plan"
echo "timing on the Bible ($ROUNDS rounds, the slow checkers $SLOW_ROUNDS)" >&2
"${PIN[@]}" "$WORK/runner" "$ROUNDS" "$WORK/bible.plan" >"$WORK/bible.runs"
echo "timing on ten Bibles ($ROUNDS rounds, the slow checkers 1)" >&2
"${PIN[@]}" "$WORK/runner" "$ROUNDS" "$WORK/bible10.plan" >"$WORK/bible10.runs"

# Start-up and load: lexigard on one line against true, many rounds.
printf '%s\t%s\t-\t0\t%s\n' "true" "$WORK" "true" \
  "lexigard, one line" "$DICT" "$LEXIGARD $ONELINE" >"$WORK/start.plan"
echo "timing start-up ($START_ROUNDS rounds)" >&2
"${PIN[@]}" "$WORK/runner" "$START_ROUNDS" "$WORK/start.plan" >"$WORK/start.runs"

# Peak resident memory by /usr/bin/time -v, and the number of lines each command writes, on
# the Bible.
: >"$WORK/rss.tsv"
while IFS=$'\t' read -r label dir input max argv; do
  in=$input
  [ "$in" = - ] && in=/dev/null
  # shellcheck disable=SC2086
  (cd "$dir" && /usr/bin/time -v -o "$WORK/time.txt" $argv <"$in" >"$WORK/out.tmp" 2>/dev/null) || true
  kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
  printf '%s\t%s\t%s\n' "$label" "$kib" "$(wc -l <"$WORK/out.tmp")" >>"$WORK/rss.tsv"
done <"$WORK/bible.plan"

# Medians: LABEL<TAB>MEDIAN_SECONDS<TAB>RUNS, in the order of first appearance.
medians() {
  awk -F'\t' '
    !($1 in n) { order[++count] = $1 }
    { n[$1]++; t[$1, n[$1]] = $3 }
    END {
      for (i = 1; i <= count; ++i) {
        l = order[i]; m = n[l]
        for (a = 1; a <= m; ++a) v[a] = t[l, a]
        for (a = 2; a <= m; ++a) { x = v[a]; b = a - 1; while (b >= 1 && v[b] > x) { v[b + 1] = v[b]; --b } v[b + 1] = x }
        med = (m % 2) ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2
        printf "%s\t%.6f\t%d\n", l, med, m
      }
    }' "$1"
}
medians "$WORK/bible.runs" >"$WORK/bible.med"
medians "$WORK/bible10.runs" >"$WORK/bible10.med"
medians "$WORK/start.runs" >"$WORK/start.med"

words=$("$WORK/floor" "$BIBLE")
bytes=$(wc -c <"$BIBLE")
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)

# The table: one row per command, both corpora, ratios to the floor loop and to lexigard.
{
  echo "Median wall time of $ROUNDS interleaved rounds (the checkers that take seconds: $SLOW_ROUNDS"
  echo "rounds on the Bible, 1 on ten Bibles). The Bible is $bytes bytes, $words words;"
  echo "ten Bibles are ten copies of it. Peak memory and lines written are from one run on the"
  held="every command held on CPU $BENCH_CPU"
  [ "$BENCH_CPU" = any ] && held="commands moved between cores as the system chose"
  echo "Bible under \`/usr/bin/time -v\`. Measured on $(nproc) cores of $cpu, $held,"
  echo "$(date -u +%Y-%m-%d)."
  echo
  echo "| command | Bible | × floor | ten Bibles | × floor | × lexigard (Bible / ten) | peak memory | lines written |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|"
  awk -F'\t' -v OFS='\t' '
    FILENAME == ARGV[1] { b[$1] = $2; order[++count] = $1; next }
    FILENAME == ARGV[2] { t[$1] = $2; next }
    { rss[$1] = $2; lines[$1] = $3 }
    function secs(s) { return s < 0.1 ? sprintf("%.1f ms", s * 1000) : sprintf("%.2f s", s) }
    END {
      fb = b["floor loop"]; ft = t["floor loop"]; lb = b["lexigard"]; lt = t["lexigard"]
      for (i = 1; i <= count; ++i) {
        l = order[i]
        printf "| %s | %s | %.1f× | %s | %.1f× | %.1f× / %.1f× | %.1f MiB | %d |\n", \
          l, secs(b[l]), b[l] / fb, secs(t[l]), t[l] / ft, b[l] / lb, t[l] / lt, \
          rss[l] / 1024, lines[l]
      }
    }' "$WORK/bible.med" "$WORK/bible10.med" "$WORK/rss.tsv"
  echo
  awk -F'\t' '
    { m[$1] = $2 }
    END {
      printf "Start-up and load on a one-line file, median of %d interleaved runs: lexigard %.2f ms, `true` %.2f ms, difference %.2f ms.\n", \
        '"$START_ROUNDS"', m["lexigard, one line"] * 1000, m["true"] * 1000, (m["lexigard, one line"] - m["true"]) * 1000
    }' "$WORK/start.med"
} >"$RESULTS"

# The chart: median seconds per command, both corpora, on a logarithmic scale.
awk -F'\t' 'FILENAME == ARGV[1] { b[$1] = $2; order[++n] = $1; next } { t[$1] = $2 }
  END { for (i = 1; i <= n; ++i) printf "\"%s\"\t%.6f\t%.6f\n", order[i], b[order[i]], t[order[i]] }' \
  "$WORK/bible.med" "$WORK/bible10.med" >"$WORK/chart.dat"
gnuplot -e "data='$WORK/chart.dat'; output='$WORK/speed.png'" "$ROOT/bench/chart.gp"
mv "$WORK/speed.png" "$CHART.tmp" && mv "$CHART.tmp" "$CHART"

# The table between the page's marker lines, and the chart, each written under a temporary
# name and renamed into place.
awk -v results="$RESULTS" -v begin="$BEGIN_MARK" -v end="$END_MARK" '
  $0 == begin { print; while ((getline line < results) > 0) print line; skip = 1; next }
  $0 == end { skip = 0 }
  !skip' "$PAGE" >"$PAGE.tmp" && mv "$PAGE.tmp" "$PAGE"

cat "$RESULTS"
echo "wrote the table into $PAGE and the chart into $CHART" >&2
