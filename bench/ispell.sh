#!/usr/bin/env bash
# Lines a second through the pipe of `ispell -a`: lexigard-ispell against ispell, hunspell and
# aspell on the lines of the Bible, interleaved, and lexigard-ispell's memory over a long stream.
#
#   bash bench/ispell.sh
#
# Installs what is missing (Debian packages), builds lexigard-ispell and its dictionary in
# build-bench/, sends every verse of the King James Bible as a client sends text (a line with a
# ^ in front) through a pipe to each program, and writes docs/ispell.md. ROUNDS (default 5) sets
# the interleaved rounds, SLOW_ROUNDS (default 1) caps those of the programs that take more than
# a few seconds, STREAM_BIBLES (default 100) the length of the stream whose memory is watched;
# BENCH_DIR moves the build and corpora. Every timed command runs on one CPU, BENCH_CPU (default
# the last one; "any" lets the system move them).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${BENCH_DIR:-$ROOT/build-bench}
ROUNDS=${ROUNDS:-5}
SLOW_ROUNDS=${SLOW_ROUNDS:-1}
STREAM_BIBLES=${STREAM_BIBLES:-100}
BENCH_CPU=${BENCH_CPU:-$(($(nproc) - 1))}
RESULTS=$ROOT/docs/ispell.md
mkdir -p "$ROOT/docs"

PACKAGES=(bible-kjv ispell iamerican aspell aspell-en hunspell hunspell-en-us time gcc cmake
  ninja-build g++)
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

echo "building lexigard-ispell and its dictionary in $OUT" >&2
cmake -S "$ROOT" -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEXIGARD_TESTS=OFF >/dev/null
cmake --build "$OUT" --target lexigard-ispell bundled_dictionary >/dev/null
ISPELL=$OUT/bin/lexigard-ispell
DICT=$OUT/en_US

WORK=$OUT/ispell
mkdir -p "$WORK"
cc -O2 -o "$WORK/runner" "$ROOT/bench/runner.c"

# The corpus: every verse of the Bible on a line of its own, its label removed, and a ^ in front
# as Emacs and GNU spell send text.
BIBLE=$WORK/bible.txt
LINES=$WORK/bible.lines
if [ ! -s "$LINES" ]; then
  bible -f Gen1:1-Rev22:21 | sed -E 's/^[^ ]+ //' >"$BIBLE"
  sed 's/^/^/' "$BIBLE" >"$LINES.tmp"
  mv "$LINES.tmp" "$LINES"
fi
line_count=$(wc -l <"$LINES")

# Each program reads the lines from a pipe, as from a client.
cat >"$WORK/piped" <<'EOF'
#!/bin/sh
corpus=$1
shift
cat "$corpus" | "$@"
EOF
chmod +x "$WORK/piped"

export LC_ALL=C.UTF-8
# LABEL, whether it is slow, the command.
commands() {
  printf '%s\t%s\t%s\n' \
    "lexigard-ispell -a" 0 "$ISPELL -a -d $DICT" \
    "aspell -a, --sug-mode=ultra" 0 "aspell --lang=en --sug-mode=ultra -a" \
    "aspell -a" 1 "aspell --lang=en -a" \
    "ispell -a" 1 "ispell -a -d american" \
    "hunspell -a" 1 "hunspell -d en_US -a"
}
commands | while IFS=$'\t' read -r label slow argv; do
  max=0
  [ "$slow" = 1 ] && max=$SLOW_ROUNDS
  printf '%s\t%s\t-\t%s\t%s %s %s\n' "$label" "$WORK" "$max" "$WORK/piped" "$LINES" "$argv"
done >"$WORK/ispell.plan"

# Every program answers every line of the first thousand before it is timed: as many empty lines
# out as lines in.
head -n 1000 "$LINES" >"$WORK/check.lines"
while IFS=$'\t' read -r label dir input max argv; do
  # shellcheck disable=SC2086
  (cd "$dir" && ${argv/$LINES/$WORK/check.lines} >"$WORK/out.tmp" 2>/dev/null) ||
    { echo "$label failed" >&2; exit 1; }
  ends=$(grep -c '^$' "$WORK/out.tmp" || true)
  if [ "$ends" != 1000 ]; then
    echo "$label answered $ends of 1000 lines" >&2
    exit 1
  fi
done <"$WORK/ispell.plan"

PIN=()
[ "$BENCH_CPU" = any ] || PIN=(taskset -c "$BENCH_CPU")
echo "timing on the Bible ($ROUNDS rounds, the slow programs $SLOW_ROUNDS)" >&2
"${PIN[@]}" "$WORK/runner" "$ROUNDS" "$WORK/ispell.plan" >"$WORK/ispell.runs"

# Medians: LABEL<TAB>MEDIAN_SECONDS<TAB>RUNS<TAB>PEAK_KIB, in the order of first appearance.
awk -F'\t' '
  !($1 in n) { order[++count] = $1 }
  { n[$1]++; t[$1, n[$1]] = $3; if ($4 > rss[$1]) rss[$1] = $4 }
  END {
    for (i = 1; i <= count; ++i) {
      l = order[i]; m = n[l]
      for (a = 1; a <= m; ++a) v[a] = t[l, a]
      for (a = 2; a <= m; ++a) { x = v[a]; b = a - 1; while (b >= 1 && v[b] > x) { v[b + 1] = v[b]; --b } v[b + 1] = x }
      med = (m % 2) ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2
      printf "%s\t%.6f\t%d\t%d\n", l, med, m, rss[l]
    }
  }' "$WORK/ispell.runs" >"$WORK/ispell.med"

# Memory over a long stream: the peak resident memory of one Bible and of STREAM_BIBLES Bibles
# sent through one process, and its resident memory sampled as the long stream goes through.
stream() {
  local i
  for ((i = 0; i < $1; ++i)); do cat "$LINES"; done
}
peak_of() {
  stream "$1" | /usr/bin/time -f %M -o "$WORK/peak.txt" "$ISPELL" -a -d "$DICT" >/dev/null
  cat "$WORK/peak.txt"
}
echo "memory over $STREAM_BIBLES Bibles" >&2
peak_one=$(peak_of 1)
peak_long=$(peak_of "$STREAM_BIBLES")
elapsed() { awk -v s="$1" -v n="$EPOCHREALTIME" 'BEGIN { printf "%.2f", n - s }'; }
start=$EPOCHREALTIME
stream "$STREAM_BIBLES" | "$ISPELL" -a -d "$DICT" >/dev/null &
pid=$!
: >"$WORK/rss.samples"
while [ -r "/proc/$pid/status" ]; do
  kib=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$kib" ] && printf '%s\t%s\n' "$(elapsed "$start")" "$kib" >>"$WORK/rss.samples"
  sleep 0.2
done
wait "$pid"
stream_seconds=$(elapsed "$start")

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
held="every command held on CPU $BENCH_CPU"
[ "$BENCH_CPU" = any ] && held="commands moved between cores as the system chose"
version_of() { dpkg-query -W -f='${Version}' "$1"; }

{
  echo "# lexigard-ispell: speed and memory through the pipe"
  echo
  echo "Made by \`bash bench/ispell.sh\` on $(date -u +%Y-%m-%d), $(nproc) cores of $cpu, $held."
  echo
  echo "Every verse of the King James Bible (\`bible -f Gen1:1-Rev22:21\`, Debian bible-kjv, its"
  echo "labels removed) is a line, sent with a \`^\` in front as Emacs and GNU spell send text,"
  echo "through a pipe (\`cat LINES | PROGRAM\`) to one process, which answers every word (\`*\`,"
  echo "or a line for an unknown word) and ends each line's answers with an empty line: $line_count"
  echo "lines. Median wall time of $ROUNDS interleaved rounds (the programs that take more than a"
  echo "few seconds: $SLOW_ROUNDS); the start of the process, the loading of its dictionary and"
  echo "the \`cat\` are part of every time; peak memory is the most any process of a run held."
  echo
  echo "The peers offer suggestions for each unknown word (\`&\` lines), and that is part of their"
  echo "cost; aspell's fastest setting for them, \`--sug-mode=ultra\`, is timed too. ispell and"
  echo "hunspell have no setting that leaves suggestions out of \`-a\`. lexigard-ispell has none"
  echo "to give (\`#\` lines)."
  echo
  echo "| program | runs | time | lines a second | lexigard-ispell × faster | peak memory |"
  echo "|---|---:|---:|---:|---:|---:|"
  awk -F'\t' -v lines="$line_count" '
    { t[$1] = $2; runs[$1] = $3; rss[$1] = $4; order[++count] = $1 }
    function secs(s) { return s < 1 ? sprintf("%.1f ms", s * 1000) : sprintf("%.2f s", s) }
    END {
      ours = t["lexigard-ispell -a"]
      for (i = 1; i <= count; ++i) {
        l = order[i]
        printf "| %s | %d | %s | %d | %.1f× | %.1f MiB |\n", \
          l, runs[l], secs(t[l]), lines / t[l], t[l] / ours, rss[l] / 1024
      }
    }' "$WORK/ispell.med"
  echo
  awk -F'\t' '
    { t[$1] = $2 }
    END {
      fastest = ""
      for (l in t) if (l != "lexigard-ispell -a" && (fastest == "" || t[l] < t[fastest])) fastest = l
      printf "The fastest peer is %s; lexigard-ispell answers %.1f× as many lines a second (target: 10×).\n", \
        fastest, t[fastest] / t["lexigard-ispell -a"]
    }' "$WORK/ispell.med"
  echo
  echo "## Memory over a long stream"
  echo
  echo "$STREAM_BIBLES Bibles, one after another, through one process ($((STREAM_BIBLES * line_count)) lines,"
  echo "$(printf '%.1f' "$stream_seconds") s): the recent-word cache and the answers kept for words met already are"
  echo "fixed tables of the dictionary record, and a line is read in pieces of 64 KiB whatever its"
  echo "length, so nothing grows with the stream."
  echo
  echo "| | peak resident memory |"
  echo "|---|---:|"
  echo "| one Bible | $peak_one KiB |"
  echo "| $STREAM_BIBLES Bibles | $peak_long KiB |"
  echo
  awk -F'\t' '
    NR == 1 { first = $2; first_t = $1 }
    { if ($2 > max) max = $2; last = $2; last_t = $1; n++ }
    END {
      printf "Resident memory sampled every 0.2 s during the %d-Bible run (%d samples): %d KiB at %.1f s,\n", \
        '"$STREAM_BIBLES"', n, first, first_t
      printf "%d KiB at %.1f s, at most %d KiB.\n", last, last_t, max
    }' "$WORK/rss.samples"
  echo
  echo "Versions: ispell $(version_of ispell), aspell $(version_of aspell) with aspell-en"
  echo "$(version_of aspell-en), hunspell $(version_of hunspell) with hunspell-en-us"
  echo "$(version_of hunspell-en-us)."
} >"$RESULTS"
echo "wrote $RESULTS" >&2
