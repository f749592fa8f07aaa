#!/usr/bin/env bash
# Times lexigard-lint on a real documentation tree against lexigard and the other checkers.
#
#   bash bench/lint.sh
#
# The tree is every text file (*.txt, *.md, *.rst) of the Linux kernel's documentation as
# Debian packages it (linux-doc, the version its meta-package names), unpacked from the package
# into build-bench/lint/ with dpkg-deb; nothing of it is committed. Installs what is missing
# (Debian packages, and cspell from npm into a folder of its own), builds lexigard in
# build-bench/, then runs the commands in rounds, each round running every command once in
# turn, the single-threaded ones held on one CPU (BENCH_CPU, default the last one). Writes the
# table into docs/lint.md between its two marker lines; the table alone is kept in
# build-bench/lint/results.md. ROUNDS (default 5) sets the rounds of lexigard and
# lexigard-lint, PEER_ROUNDS (default 2) those of the peers, which take seconds to minutes,
# START_ROUNDS (default 300) those of the start-up.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${BENCH_DIR:-$ROOT/build-bench}
WORK=$OUT/lint
ROUNDS=${ROUNDS:-5}
PEER_ROUNDS=${PEER_ROUNDS:-2}
START_ROUNDS=${START_ROUNDS:-300}
BENCH_CPU=${BENCH_CPU:-$(($(nproc) - 1))}
PAGE=$ROOT/docs/lint.md
BEGIN_MARK='<!-- the table below is written by bench/lint.sh -->'
END_MARK='<!-- end of the table written by bench/lint.sh -->'
if ! grep -qxF "$BEGIN_MARK" "$PAGE" || ! grep -qxF "$END_MARK" "$PAGE"; then
  echo "$PAGE lacks the two marker lines around the table" >&2
  exit 1
fi

PACKAGES=(codespell hunspell hunspell-en-us aspell aspell-en time gcc g++ cmake ninja-build
  dpkg-dev)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
command -v npm >/dev/null || missing+=(npm)  # a machine may have npm from elsewhere than Debian
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi

echo "building lexigard in $OUT" >&2
cmake -S "$ROOT" -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEXIGARD_TESTS=OFF >/dev/null
cmake --build "$OUT" >/dev/null
LINT=$OUT/bin/lexigard-lint
LEXIGARD=$OUT/bin/lexigard
DICT=$OUT/en_US
mkdir -p "$WORK"

# cspell, from npm, into a folder of its own.
CSPELL=$WORK/npm/node_modules/.bin/cspell
if [ ! -x "$CSPELL" ]; then
  echo "installing cspell from npm into $WORK/npm" >&2
  npm install --prefix "$WORK/npm" --no-audit --no-fund cspell >/dev/null
fi

# The tree: the text files of the kernel's documentation package, unpacked, not installed.
TREE=$WORK/tree
if [ ! -d "$TREE" ]; then
  package=$(apt-cache depends linux-doc | sed -n 's/^ *Depends: //p' | head -1)
  [ -n "$package" ] || { echo "no linux-doc package found" >&2; exit 1; }
  echo "unpacking $package" >&2
  rm -rf "$WORK/deb" "$TREE.tmp"
  mkdir -p "$WORK/deb" "$TREE.tmp"
  (cd "$WORK/deb" && apt-get download "$package" >/dev/null)
  dpkg-deb -x "$WORK"/deb/*.deb "$TREE.tmp"
  find "$TREE.tmp" -type f ! \( -name '*.txt' -o -name '*.md' -o -name '*.rst' \) -delete
  find "$TREE.tmp" -type d -empty -delete
  mv "$TREE.tmp" "$TREE"
fi
export LC_ALL=C
LIST=$WORK/files.txt
find "$TREE" -type f | sort >"$LIST"  # whole paths: cspell reads a list's paths from its folder
ALL=$WORK/all.txt  # the same bytes in one file, for lexigard, which checks one file a run
xargs -d '\n' cat <"$LIST" >"$ALL"
files=$(wc -l <"$LIST")
bytes=$(wc -c <"$ALL")
echo "one line" >"$WORK/one.txt"

PIN=(taskset -c "$BENCH_CPU")
# LABEL<TAB>COMMAND, run by bash in the tree with output to /dev/null. Single-threaded ones
# are pinned; the -j rows may use the first N CPUs.
cat >"$WORK/commands.tsv" <<EOF
lexigard-lint -j 1	${PIN[*]} $LINT -j 1 -d $DICT .
lexigard-lint -j 1, both bundled dictionaries	${PIN[*]} $LINT -j 1 .
lexigard (same bytes, one file)	cd $DICT && ${PIN[*]} $LEXIGARD $ALL </dev/null
lexigard-lint -j 2	taskset -c 0-1 $LINT -j 2 -d $DICT .
lexigard-lint -j 4	taskset -c 0-3 $LINT -j 4 -d $DICT .
lexigard-lint -j 8	taskset -c 0-7 $LINT -j 8 -d $DICT .
EOF
cat >"$WORK/peers.tsv" <<EOF
codespell	${PIN[*]} xargs -d '\\n' codespell <$LIST
cspell	${PIN[*]} $CSPELL --no-progress --no-summary --file-list $LIST
hunspell -l (looped)	while read -r f; do ${PIN[*]} hunspell -l -d en_US "\$f"; done <$LIST
aspell list (looped)	while read -r f; do ${PIN[*]} aspell --lang=en list <"\$f"; done <$LIST
EOF

elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }

# One timed run: LABEL<TAB>ROUND<TAB>SECONDS<TAB>PEAK_KIB. Peak memory is /usr/bin/time's of the
# whole bash that runs the command: the largest process it waited for.
run_once() {
  local label=$1 round=$2 command=$3 start end
  start=$EPOCHREALTIME
  (cd "$TREE" && /usr/bin/time -f %M -o "$WORK/peak.txt" bash -c "$command" >/dev/null 2>&1) || true
  end=$EPOCHREALTIME
  printf '%s\t%s\t%s\t%s\n' "$label" "$round" "$(elapsed "$start" "$end")" \
    "$(tail -1 "$WORK/peak.txt")"
}

: >"$WORK/runs.tsv"
for round in $(seq 1 "$ROUNDS"); do
  echo "round $round of $ROUNDS" >&2
  while IFS=$'\t' read -r label command; do
    run_once "$label" "$round" "$command" >>"$WORK/runs.tsv"
  done <"$WORK/commands.tsv"
  if [ "$round" -le "$PEER_ROUNDS" ]; then
    while IFS=$'\t' read -r label command; do
      echo "  $label" >&2
      run_once "$label" "$round" "$command" >>"$WORK/runs.tsv"
    done <"$WORK/peers.tsv"
  fi
done

# Start-up and load: lexigard-lint (with both bundled word lists, as a user runs it) on a
# one-line file against true, alternating; both pay the same fork and exec of the loop.
: >"$WORK/start.tsv"
for round in $(seq 1 "$START_ROUNDS"); do
  for pair in "true|true" "lexigard-lint, one line|$LINT $WORK/one.txt"; do
    label=${pair%%|*} command=${pair#*|}
    start=$EPOCHREALTIME
    "${PIN[@]}" $command >/dev/null 2>&1 || true
    end=$EPOCHREALTIME
    printf '%s\t%s\n' "$label" "$(elapsed "$start" "$end")" >>"$WORK/start.tsv"
  done
done

median() {  # of the numbers on standard input
  sort -g | awk '{ v[++n] = $1 } END { print (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }'
}
med() { awk -F'\t' -v l="$1" -v c="$2" '$1 == l { print $c }' "$3" | median; }

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
lint1=$(med "lexigard-lint -j 1" 3 "$WORK/runs.tsv")
lexi=$(med "lexigard (same bytes, one file)" 3 "$WORK/runs.tsv")
true_s=$(med "true" 2 "$WORK/start.tsv")
start_s=$(med "lexigard-lint, one line" 2 "$WORK/start.tsv")
{
  echo "The tree: $files files, $bytes bytes (the text files of Debian's $(ls "$WORK"/deb/*.deb 2>/dev/null | xargs -n1 basename 2>/dev/null || echo linux-doc))."
  echo "Median wall time of $ROUNDS interleaved rounds ($PEER_ROUNDS for the peers), single-threaded"
  echo "commands held on CPU $BENCH_CPU; peak memory from \`/usr/bin/time\` (the largest process)."
  echo "Measured on $(nproc) cores of $cpu, $(date -u +%Y-%m-%d)."
  echo
  echo "| command | time | × lexigard-lint -j 1 | peak memory |"
  echo "|---|---:|---:|---:|"
  awk -F'\t' '!($1 in seen) { seen[$1] = 1; order[++n] = $1 } END { for (i = 1; i <= n; ++i) print order[i] }' \
    "$WORK/runs.tsv" | while IFS= read -r label; do
    t=$(med "$label" 3 "$WORK/runs.tsv")
    m=$(med "$label" 4 "$WORK/runs.tsv")
    awk -v l="$label" -v t="$t" -v b="$lint1" -v m="$m" \
      'BEGIN { printf "| %s | %.3f s | %.1f× | %.1f MiB |\n", l, t, t / b, m / 1024 }'
  done
  echo
  awk -v a="$lint1" -v b="$lexi" -v s="$start_s" -v t="$true_s" -v r="$START_ROUNDS" \
    -v j2="$(med "lexigard-lint -j 2" 3 "$WORK/runs.tsv")" \
    -v j4="$(med "lexigard-lint -j 4" 3 "$WORK/runs.tsv")" \
    -v j8="$(med "lexigard-lint -j 8" 3 "$WORK/runs.tsv")" 'BEGIN {
      printf "lexigard-lint -j 1 / lexigard on the same bytes: %.2f× (target at most 1.5×).\n", a / b
      printf "Speed-up of -j 2, 4, 8 over -j 1: %.1f×, %.1f×, %.1f× (target at least 0.6 × N).\n", a / j2, a / j4, a / j8
      printf "Start-up and load on a one-line file, median of %d alternating runs: %.2f ms, `true` %.2f ms, difference %.2f ms (target at most 1 ms).\n", r, s * 1000, t * 1000, (s - t) * 1000
    }'
} >"$WORK/results.md"

awk -v results="$WORK/results.md" -v begin="$BEGIN_MARK" -v end="$END_MARK" '
  $0 == begin { print; while ((getline line < results) > 0) print line; skip = 1; next }
  $0 == end { skip = 0 }
  !skip' "$PAGE" >"$PAGE.tmp" && mv "$PAGE.tmp" "$PAGE"
cat "$WORK/results.md"
echo "wrote the table into $PAGE" >&2
