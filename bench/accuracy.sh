#!/usr/bin/env bash
# Measures the bundled dictionaries beside aspell and hunspell: reports on three texts of correct
# English, and recall on two public lists of real misspellings. Prints a Markdown table.
#
#   bench/accuracy.sh [--baseline LEXIGARD DICT_DIR] [BUILD_DIR]
#
# BUILD_DIR (default build) holds bin/lexigard, bin/lexigard-lint, en_US/ and en_US-extra/. --baseline adds a row
# for another lexigard binary with its dictionary folder, such as a release's. Installs what it
# needs with apt-get and npm (into a temporary folder) on first use.
#
# Rows: lexigard with the bundled en_US; lexigard-lint with its defaults (en_US, then
# en_US-extra, compounds accepted by their parts), and with --whole-tokens, which checks each
# token whole as lexigard does; aspell and hunspell with their American dictionaries. Texts: the
# King James Bible; fortunes with Debian's licences; modern English sentences of many kinds
# (film reviews, transcripts, fiction, forum posts, speeches) from the npm package nlp-corpus.
# Lists: codespell's misspellings, and the common misspellings of Wikipedia's lists and other
# sources, from the npm package @cspell/dict-en-common-misspellings; each a list of the wrong
# forms, letters only.
set -euo pipefail
baseline=()
if [[ ${1:-} == --baseline ]]; then
  baseline=("$(realpath "${2:?--baseline takes a lexigard binary}")" \
            "$(realpath "${3:?--baseline takes a dictionary folder}")")
  shift 3
fi
build="$(realpath "${1:-build}")"
for need in "$build/bin/lexigard" "$build/bin/lexigard-lint" "$build/en_US/disk.tab" \
  "$build/en_US-extra/disk.tab"; do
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
# lexigard-lint as a user runs it: its bundled dictionaries, in a folder with no word list of
# its own (.lexigard-words) and no LEXIGARD_DICT.
lint_in() {
  (cd "$work/empty" && env -u LEXIGARD_DICT "$build/bin/lexigard-lint" --format=words "$@" \
    </dev/null 2>/dev/null || true)
}
mkdir "$work/empty"
report() {
  local tool=$1 text=$2
  case $tool in
    baseline) lexigard_in "${baseline[0]}" "${baseline[1]}" "$text" ;;
    lexigard) lexigard_in "$build/bin/lexigard" "$build/en_US" "$text" ;;
    whole) lint_in --whole-tokens "$text" ;;
    lint) lint_in "$text" ;;
    aspell) aspell --lang=en_US list <"$text" ;;
    hunspell) hunspell -d en_US -l <"$text" ;;
  esac
}

tools=()
names=()
if ((${#baseline[@]})); then tools+=(baseline); names+=("lexigard, baseline dictionary"); fi
tools+=(lexigard whole lint aspell hunspell)
names+=("lexigard, en_US" "lexigard-lint --whole-tokens" "lexigard-lint, defaults" "aspell, en_US"
        "hunspell, en_US")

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
