#!/usr/bin/env bash
# Measures the bundled dictionaries beside aspell and hunspell: reports on three texts of correct
# English, and recall on two public lists of real misspellings. Prints a Markdown table.
#
#   bench/accuracy.sh [--baseline LEXIGARD DICT_DIR] [BUILD_DIR]
#
# BUILD_DIR (default build) holds bin/lexigard, en_US/ and en_US-extra/. --baseline adds a row
# for another lexigard binary with its dictionary folder, such as a release's. Installs what it
# needs with apt-get and npm (into a temporary folder) on first use.
#
# Rows: lexigard with the bundled en_US; the front ends' defaults, en_US and en_US-extra, where a
# token counts as reported when neither dictionary knows it (two lexigard runs), and then also
# not when it is a hyphenated or slashed compound whose every part one of them knows, as
# lexigard-lint accepts it; lexigard-lint itself when the build has it; aspell and hunspell with
# their American dictionaries. Texts: the King James Bible; fortunes with Debian's licences;
# modern English sentences of many kinds (film reviews, transcripts, fiction, forum posts,
# speeches) from the npm package nlp-corpus. Lists: codespell's misspellings, and the common
# misspellings of Wikipedia's lists and other sources, from the npm package
# @cspell/dict-en-common-misspellings; each a list of the wrong forms, letters only.
set -euo pipefail
baseline=()
if [[ ${1:-} == --baseline ]]; then
  baseline=("$(realpath "${2:?--baseline takes a lexigard binary}")" \
            "$(realpath "${3:?--baseline takes a dictionary folder}")")
  shift 3
fi
build="$(realpath "${1:-build}")"
for need in "$build/bin/lexigard" "$build/en_US/disk.tab" "$build/en_US-extra/disk.tab"; do
  [[ -e $need ]] || { echo "accuracy.sh: $need is missing; build first" >&2; exit 2; }
done

codespell_dict=/usr/lib/python3/dist-packages/codespell_lib/data/dictionary.txt
packages=()
command -v hunspell >/dev/null || packages+=(hunspell)
[[ -f /usr/share/hunspell/en_US.dic ]] || packages+=(hunspell-en-us)
command -v aspell >/dev/null || packages+=(aspell)
[[ -d /usr/lib/aspell ]] && ls /usr/lib/aspell/en_US* >/dev/null 2>&1 || packages+=(aspell-en)
command -v bible >/dev/null || packages+=(bible-kjv)
[[ -f /usr/share/games/fortunes/fortunes ]] || packages+=(fortunes-min)
[[ -f $codespell_dict ]] || packages+=(codespell)
if ((${#packages[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq "${packages[@]}" >/dev/null
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm install --silent --no-save --no-package-lock nlp-corpus@4.4.0 \
  @cspell/dict-en-common-misspellings@2.2.6 >/dev/null)
modules="$work/node_modules"

# The texts.
bible -f Gen1:1-Rev22:21 | sed 's/^[0-9A-Za-z]*[0-9]*:[0-9]* //' >"$work/bible.txt"
{
  for f in fortunes literature riddles; do sed 's/^%$//' "/usr/share/games/fortunes/$f"; done
  find /usr/share/common-licenses -type f | LC_ALL=C sort | xargs cat
} >"$work/fortunes.txt"
python3 - "$modules/nlp-corpus/builds" >"$work/prose.txt" <<'PY'
import json, sys
for i in range(100):
    with open(f'{sys.argv[1]}/doc-{i}.json', encoding='utf-8') as f:
        for sentence in json.load(f):
            print(sentence)
PY
# The misspelling lists: wrong forms of letters only, not also given as a correction.
python3 - "$codespell_dict" "$modules/@cspell/dict-en-common-misspellings/dict" "$work" <<'PY'
import json, re, sys
codespell, cspell, out = sys.argv[1:]
letters = re.compile(r'^[a-z]+$')
def save(name, pairs):
    wrong = set()
    right = set()
    for w, fixes in pairs:
        fixes = [x.strip() for x in fixes.split(',')]
        right.update(fixes)
        if letters.match(w) and w not in fixes:
            wrong.add(w)
    with open(f'{out}/{name}.txt', 'w') as f:
        f.writelines(w + '\n' for w in sorted(wrong - right))
pairs = []
with open(codespell, encoding='utf-8') as f:
    for line in f:
        w, sep, fixes = line.strip().partition('->')
        if sep:
            pairs.append((w, fixes))
save('codespell', pairs)
pairs = []
for name in ('dict-en.json', 'dict-en-us.json'):
    with open(f'{cspell}/{name}', encoding='utf-8') as f:
        for d in json.load(f)['dictionaryDefinitions']:
            for entry in d.get('suggestWords', []):
                w, sep, fixes = entry.partition('->')
                if sep:
                    pairs.append((w.strip(), fixes))
save('common', pairs)
PY

# The unknown tokens of a text, one a line, by each checker.
lexigard_in() { (cd "$2" && "$1" "$3" </dev/null 2>/dev/null || true); }
# Tokens that neither dictionary knows; with "parts", also not a compound whose every part at
# least one of them knows.
either() {
  local text=$1 parts=${2:-}
  lexigard_in "$build/bin/lexigard" "$build/en_US" "$text" >"$work/a"
  lexigard_in "$build/bin/lexigard" "$build/en_US-extra" "$text" >"$work/b"
  LC_ALL=C sort -u "$work/b" >"$work/b.set"
  awk 'FILENAME == ARGV[1] { b[$0] = 1; next } ($0 in b)' "$work/b.set" "$work/a" >"$work/both"
  if [[ -z $parts ]]; then cat "$work/both"; return; fi
  # The parts of the compounds, checked as a text of their own in each dictionary.
  grep '[-/]' "$work/both" | tr -- '-/' '\n\n' | grep . | LC_ALL=C sort -u >"$work/parts" || true
  lexigard_in "$build/bin/lexigard" "$build/en_US" "$work/parts" >"$work/pa"
  lexigard_in "$build/bin/lexigard" "$build/en_US-extra" "$work/parts" >"$work/pb"
  LC_ALL=C sort -u "$work/pa" >"$work/pa.set"
  awk 'FILENAME == ARGV[1] { b[$0] = 1; next } ($0 in b)' "$work/pa.set" "$work/pb" | LC_ALL=C sort -u \
    >"$work/unknown_parts"
  awk 'FILENAME == ARGV[1] { unknown[$0] = 1; next }
    !/[-\/]/ { print; next }
    { n = split($0, p, /[-\/]/); bad = 0
      for (i = 1; i <= n; i++) if (p[i] == "" || (p[i] in unknown)) bad = 1
      if (bad) print }' "$work/unknown_parts" "$work/both"
}
report() {
  local tool=$1 text=$2
  case $tool in
    baseline) lexigard_in "${baseline[0]}" "${baseline[1]}" "$text" ;;
    lexigard) lexigard_in "$build/bin/lexigard" "$build/en_US" "$text" ;;
    either) either "$text" ;;
    parts) either "$text" parts ;;
    lint) "$build/bin/lexigard-lint" --format=words "$text" </dev/null 2>/dev/null || true ;;
    aspell) aspell --lang=en_US list <"$text" ;;
    hunspell) hunspell -d en_US -l <"$text" ;;
  esac
}

tools=()
names=()
if ((${#baseline[@]})); then tools+=(baseline); names+=("lexigard, baseline dictionary"); fi
tools+=(lexigard either parts)
names+=("lexigard, en_US" "en_US + en_US-extra, whole tokens" "en_US + en_US-extra, compounds by parts")
if [[ -x $build/bin/lexigard-lint ]]; then tools+=(lint); names+=("lexigard-lint, defaults"); fi
tools+=(aspell hunspell)
names+=("aspell, en_US" "hunspell, en_US")

texts=(bible fortunes prose)
lists=(codespell common)
words() { (cd "$build/en_US" && "$build/bin/lexigard" "$1" </dev/null 2>&1 >/dev/null || true) |
  sed -n 's/^\([0-9]*\) words processed.*/\1/p'; }
header="| checker |"
rule="| --- |"
for t in "${texts[@]}"; do
  header+=" $t: reports ($(words "$work/$t.txt") words) |"
  rule+=" ---: |"
done
for l in "${lists[@]}"; do
  header+=" $l: recall ($(wc -l <"$work/$l.txt") misspellings) |"
  rule+=" ---: |"
done
echo "$header"
echo "$rule"
for i in "${!tools[@]}"; do
  row="| ${names[$i]} |"
  for t in "${texts[@]}"; do
    row+=" $(report "${tools[$i]}" "$work/$t.txt" | wc -l) |"
  done
  for l in "${lists[@]}"; do
    total=$(wc -l <"$work/$l.txt")
    found=$(report "${tools[$i]}" "$work/$l.txt" | wc -l)
    row+=" $(awk -v f="$found" -v n="$total" 'BEGIN { printf "%.2f%%", 100 * f / n }') |"
  done
  echo "$row"
done
