# Chooses the words of the bundled list and of the extra list, and their frequencies.
#
#   python3 data/choose_words.py SCOWL_DIR SUBTLEX_JSON BROWN_DIR WORDNET_DIR CODESPELL_DICT OUT_DIR
#
# Writes OUT_DIR/words.txt and OUT_DIR/frequency.txt (the bundled list) and
# OUT_DIR/extra/words.txt and OUT_DIR/extra/frequency.txt (the extra list). data/regenerate.sh
# runs it, then moves whatever the builder cannot fit in the bundled list over to the extra one.
#
# The bundled list, for lexigard, which keeps a token whole:
#   - SCOWL up to size 50 (American spelling: words, upper-case words, names, contractions,
#     abbreviations), with SCOWL's hacker and roman-numeral special lists;
#   - SCOWL entries of sizes 55 to 80 that are in use: a SUBTLEX count of at least
#     SUBTLEX_IN_USE, or at least BROWN_IN_USE occurrences in the Brown corpus;
#   - SCOWL names and upper-case words of sizes 55 to 70 that WordNet holds;
#   - from the Brown corpus, dotted abbreviations (with their final stop), slash compounds and
#     hyphenated compounds that occur at least BROWN_COMPOUND times;
#   - each contraction, and each possessive of a common word (a count of CURLY_POSSESSIVE or
#     more), written with the typographic apostrophe too;
#   - less the possessives that nobody writes: those whose word is rare (a SUBTLEX count below
#     POSSESSIVE_SUBTLEX), never seen as a possessive in the Brown corpus, and not a noun of a
#     person, an animal or a group in WordNet.
# The extra list, for the front ends, which load it beside the bundled one and accept a compound
# whose every part is known: the rest of SCOWL up to size 70, SCOWL's size 80 entries that
# either corpus has, and the names' possessives left out above; never a word that codespell
# lists as a misspelling, nor a compound.
#
# Frequencies: SUBTLEX counts of the words' lower-case texts; a word with one apostrophe, which
# SUBTLEX splits there, takes the smaller count of its two parts; a word SUBTLEX lacks either way
# (an extra, or we've, since SUBTLEX has no token "ve") takes its Brown count put on SUBTLEX's
# scale. A possessive X's is no contraction: it takes its Brown count, or 1 when Brown lacks it
# and X has a count (the smaller part would be the count of every 's). A word with the
# typographic apostrophe has a count of 1, which keeps it in the list without buying it a
# RAM-table slot: the builder fills the table by count and by the codes a word frees, each code
# worth a share of the total of all counts, which a copy of every contraction's count would
# swell. In the extra list, a word that neither corpus has takes a count by its SCOWL size, 2 up
# to size 60 and 1 at size 70, as low as the rarest words the corpora have.
import json
import os
import re
import sys
from collections import Counter

SUBTLEX_IN_USE = 5
BROWN_IN_USE = 2
BROWN_COMPOUND = 2
POSSESSIVE_SUBTLEX = 100
CURLY_POSSESSIVE = 10000
# WordNet's lexicographer files of nouns for people, animals and groups (noun.person and so on).
WORDNET_LIVING = {'05', '14', '18'}

scowl_dir, subtlex_path, brown_dir, wordnet_dir, codespell_path, out_dir = sys.argv[1:]

# A word as the checker sees it in text: it begins with an ASCII letter and ends with one or
# with a full stop after one. SCOWL words that begin or end with an accented letter (Bogotá)
# are trimmed by the checker to something else and are left out; accents inside are kept.
WORD_RE = re.compile(r'^[A-Za-z](?:[^\x00-\x20\x1a]{0,38}[A-Za-z])?\.?$')


def is_word(w):
    return bool(WORD_RE.match(w)) and len(w.encode('utf-8')) <= 40 + w.endswith('.')


def scowl(kinds, sizes, spellings=('english', 'american')):
    words = set()
    for kind in kinds:
        for size in sizes:
            for spelling in spellings:
                path = f'{scowl_dir}/{spelling}-{kind}.{size}'
                if os.path.exists(path):
                    with open(path, encoding='utf-8', errors='replace') as f:
                        words.update(w for w in (line.strip() for line in f) if is_word(w))
    return words


ALL_KINDS = ('words', 'upper', 'proper-names', 'contractions', 'abbreviations')
BASE_SIZES = (10, 20, 35, 40, 50)

# SUBTLEX counts by lower-case text.
subtlex = Counter()
with open(subtlex_path, encoding='utf-8') as f:
    for item in json.load(f):
        subtlex[item['word'].lower()] += int(item['count'])

# Brown: every token is word/tag; counts by the text as written. A word with 's is tagged as a
# possessive (tag with $: man's, John's) or as a contraction (with +: it's, that's); those
# written as contractions are counted by lower-case text too.
brown = Counter()
brown_contracted = Counter()
for name in sorted(os.listdir(brown_dir)):
    if re.fullmatch(r'c[a-r]\d\d', name):
        with open(f'{brown_dir}/{name}', encoding='latin-1') as f:
            for token in f.read().split():
                word, _, tag = token.rpartition('/')
                if word:
                    brown[word] += 1
                    if word.lower().endswith("'s") and '+' in tag:
                        brown_contracted[word.lower()] += 1
brown_lower = Counter()
for w, n in brown.items():
    brown_lower[w.lower()] += n
# Brown's rates put on SUBTLEX's scale: the ratio of the two corpora's sizes in words.
brown_words = sum(n for w, n in brown.items() if w[:1].isalpha())
scale = sum(subtlex.values()) / brown_words

# WordNet nouns of people, animals and groups, by lower-case text.
living = set()
with open(f'{wordnet_dir}/data.noun', encoding='utf-8', errors='replace') as f:
    for line in f:
        if line.startswith(' '):
            continue
        fields = line.split()
        if fields[1] in WORDNET_LIVING:
            for i in range(int(fields[3], 16)):
                living.add(fields[4 + 2 * i].lower().replace('_', ' '))

# WordNet's lemmas of every part of speech, lower-case.
lemmas = set()
for pos in ('noun', 'verb', 'adj', 'adv'):
    with open(f'{wordnet_dir}/index.{pos}', encoding='utf-8', errors='replace') as f:
        lemmas.update(line.split(' ', 1)[0].replace('_', ' ') for line in f if not line.startswith(' '))

# codespell's misspellings: the wrong forms of its dictionary, lower-case.
misspellings = set()
with open(codespell_path, encoding='utf-8') as f:
    for line in f:
        wrong, sep, _ = line.partition('->')
        if sep:
            misspellings.add(wrong.strip().lower())


def in_use(w):
    return subtlex[w.lower()] >= SUBTLEX_IN_USE or brown_lower[w.lower()] >= BROWN_IN_USE


def attested(w):
    return subtlex[w.lower()] > 0 or brown_lower[w.lower()] > 0


def unused_possessive(w):
    if not w.endswith("'s"):
        return False
    x = w[:-2].lower()
    return subtlex[x] < POSSESSIVE_SUBTLEX and brown_lower[w.lower()] == 0 and x not in living


# Brown's compounds and abbreviations, in the case the corpus mostly writes them: a form in
# lower case when it occurs so, else its commonest form. Counted over every case of the form.
COMPOUND_RE = re.compile(r"^[A-Za-z][A-Za-z']*(?:[-/][A-Za-z][A-Za-z']*)+$")
ABBREVIATION_RE = re.compile(r'^(?:[A-Za-z]+\.)+$')
forms = {}
for w, n in brown.items():
    if (COMPOUND_RE.match(w) or ABBREVIATION_RE.match(w)) and is_word(w):
        forms.setdefault(w.lower(), []).append((n, w))
brown_compounds = {}
for lower, seen in forms.items():
    total = sum(n for n, _ in seen)
    written = lower if any(w == lower for _, w in seen) else max(seen)[1]
    brown_compounds[written] = total

def is_contraction(t):
    """Whether a lower-case text with 's is mostly a contraction (it's, let's), by Brown."""
    return brown_contracted[t] >= BROWN_IN_USE and 2 * brown_contracted[t] >= brown_lower[t]


def frequency(t):
    """The count of a lower-case text on SUBTLEX's scale, or 0 when neither corpus has it."""
    if '\u2019' in t:
        return 1
    if t in subtlex:
        return subtlex[t]
    if t.endswith("'s") and t.count("'") == 1 and not is_contraction(t):
        seen = round(brown_lower[t] * scale)
        return seen if seen > 0 else min(1, frequency(t[:-2]))
    if t.count("'") == 1:
        before, after = t.split("'")
        if before in subtlex and after in subtlex:
            return min(subtlex[before], subtlex[after])
    return round(brown_lower[t] * scale)


base = scowl(ALL_KINDS, BASE_SIZES)
base |= scowl(('hacker',), (50,), ('special',)) | scowl(('roman-numerals',), (35,), ('special',))
dropped = {w for w in base if unused_possessive(w)}
bundled = base - dropped
bundled |= {w for w in scowl(ALL_KINDS, (55, 60, 70, 80)) if in_use(w)}
bundled |= {w for w in scowl(ALL_KINDS, (55, 60, 70)) if w[0].isupper() and w.lower() in lemmas}
bundled |= {w for w, n in brown_compounds.items() if n >= BROWN_COMPOUND}
# The typographic apostrophe (U+2019) is written as often as the ASCII one: the contractions,
# and the possessives of common words, in both.
bundled |= {w.replace("'", '\u2019') for w in bundled
            if "'" in w and (not w.endswith("'s") or subtlex[w[:-2].lower()] >= CURLY_POSSESSIVE)}


def is_compound(w):
    return '-' in w or '/' in w


extra = scowl(ALL_KINDS, (55, 60, 70)) | {w for w in scowl(ALL_KINDS, (80,)) if attested(w)}
extra |= {w for w in dropped if not w[0].islower()}
extra = {w for w in extra - bundled if not is_compound(w) and w.lower() not in misspellings}


# In the extra list, a word that neither corpus has takes a count by its SCOWL size, below any
# corpus count, so that when the list does not fit the builder keeps the commoner sizes first.
SIZE_COUNTS = ((scowl(ALL_KINDS, BASE_SIZES + (55, 60)), 2), (scowl(ALL_KINDS, (70,)), 1))


def size_count(w):
    return next((c for words, c in SIZE_COUNTS if w in words), 0)


def write(folder, words, sized=()):
    """Writes a list and the counts of its words. With `sized`, a word that neither corpus has
    takes its size's count, and so do such words of `sized`, which may move into the list."""
    os.makedirs(folder, exist_ok=True)
    with open(f'{folder}/words.txt', 'w', encoding='utf-8', newline='\n') as f:
        f.writelines(w + '\n' for w in sorted(words, key=lambda w: w.encode('utf-8')))
    counts = {}
    for w in words:
        c = frequency(w.lower()) or (size_count(w) if sized else 0)
        if c > 0:
            counts[w.lower()] = max(c, counts.get(w.lower(), 0))
    for w in sized:
        c = 0 if frequency(w.lower()) else size_count(w)
        if c > 0:
            counts[w.lower()] = max(c, counts.get(w.lower(), 0))
    with open(f'{folder}/frequency.txt', 'w', encoding='utf-8', newline='\n') as f:
        for t, c in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0].encode('utf-8'))):
            f.write(f'{t} {c}\n')
    return len(counts)


n = write(out_dir, bundled)
print(f'bundled list: {len(bundled)} words, {n} with a frequency '
      f'({len(dropped)} unused possessives left out)', file=sys.stderr)
# The bundled words without a count are counted there too: those the builder cannot fit in the
# bundled list move to the extra one with their counts (data/regenerate.sh).
n = write(f'{out_dir}/extra', extra, bundled)
print(f'extra list: {len(extra)} words, {n} counts', file=sys.stderr)
