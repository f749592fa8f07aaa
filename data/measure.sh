#!/usr/bin/env bash
# Measures the bundled dictionary beside hunspell and aspell: the share of a real text's words
# accepted, and the share of a list of real misspellings reported.
#
#   data/measure.sh BUILD_DIR      (BUILD_DIR holds bin/lexigard and en_US/)
set -euo pipefail
build="$(cd "${1:?usage: data/measure.sh BUILD_DIR}" && pwd)"
need=()
command -v hunspell >/dev/null || need+=(hunspell hunspell-en-us)
command -v aspell >/dev/null || need+=(aspell aspell-en)
command -v bible >/dev/null || need+=(bible-kjv)
[ -f /usr/share/games/fortunes/fortunes ] || need+=(fortunes-min)
[ -f /usr/lib/python3/dist-packages/codespell_lib/data/dictionary.txt ] || need+=(codespell)
if [ ${#need[@]} -gt 0 ]; then apt-get update && apt-get install -y "${need[@]}"; fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bible -f Gen1:1-Rev22:21 | sed 's/^[0-9A-Za-z]*[0-9]*:[0-9]* //' >"$work/kjv.txt"
sed 's/^%$//' /usr/share/games/fortunes/fortunes >"$work/fortunes.txt"
# Misspellings only: one word of letters each, whose correction is not the same word.
sed -n 's/^\([a-z][a-z]*\)->.*/\1/p' /usr/lib/python3/dist-packages/codespell_lib/data/dictionary.txt \
  | sort -u >"$work/misspellings.txt"

# Words as the checker sees them: runs between whitespace, trimmed to their first and last letter.
words() { tr -s ' \t\r\n' '\n' <"$1" | sed -n 's/^[^A-Za-z]*\(.*[A-Za-z]\).*$/\1/p'; }
lexigard_unknown() { (cd "$build/en_US" && "$build/bin/lexigard" "$1" </dev/null 2>/dev/null || true) | wc -l; }

printf '%-28s %10s %10s %10s %10s\n' "text" "words" "lexigard" "hunspell" "aspell"
for text in kjv fortunes; do
  f="$work/$text.txt"
  total=$(words "$f" | wc -l)
  l=$(lexigard_unknown "$f")
  h=$(hunspell -d en_US -l <"$f" | wc -l)
  a=$(aspell --lang=en_US list <"$f" | wc -l)
  awk -v t="$text: words accepted" -v n="$total" -v l="$l" -v h="$h" -v a="$a" 'BEGIN {
    printf "%-28s %10d %9.2f%% %9.2f%% %9.2f%%\n", t, n, 100 - 100*l/n, 100 - 100*h/n, 100 - 100*a/n }'
done
f="$work/misspellings.txt"
total=$(wc -l <"$f")
l=$(lexigard_unknown "$f")
h=$(hunspell -d en_US -l <"$f" | wc -l)
a=$(aspell --lang=en_US list <"$f" | wc -l)
awk -v t="misspellings reported" -v n="$total" -v l="$l" -v h="$h" -v a="$a" 'BEGIN {
  printf "%-28s %10d %9.2f%% %9.2f%% %9.2f%%\n", t, n, 100*l/n, 100*h/n, 100*a/n }'
