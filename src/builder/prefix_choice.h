// Chooses each entry's prefix length so that the entries take the fewest codes.
#pragma once

#include <cstdint>
#include <vector>

#include "builder/code_table.h"
#include "builder/word_list.h"

namespace lexigard {

// Prefix lengths shorter than the longest allowed that the choice considers.
inline constexpr int PREFIX_SHORTENING = 4;

// The prefix length of each entry, front-coded against the entry before it (the first entry
// against nothing): at most the characters it shares with that entry and at most MAX_PREFIX,
// and at least PREFIX_SHORTENING fewer. A shorter prefix gives more bytes, but bytes the table
// may cover with fewer codes, since one code can run over the end of one entry, the header of
// the next and its first characters. The choice is a shortest path over the entries, their
// prefix lengths and the positions in their bytes: the fewest codes that cover all entries one
// after the other. Only lengths whose bytes all have literals are taken, so that each entry
// can also be parsed after any other; an entry without such a length keeps the longest.
std::vector<int> choose_prefixes(const CodeTable& table, const std::vector<Entry>& entries);

// Moves entries off the header bytes (a prefix length in a case class) that fewer than
// `fewest` entries take, each to the longest shorter prefix whose header stays, so that a
// table trained on them needs no literal for the rare ones: such a literal's slot holds a
// pair worth more codes than the few bytes the entries gain. Headers that are among
// `literal_bytes` (bytes that have a literal anyway, such as the characters of the texts) and
// the NUL stay; an entry with no shorter header to go to keeps its own, which then stays too.
void avoid_rare_headers(const std::vector<Entry>& entries,
                        const std::vector<std::uint8_t>& literal_bytes, int fewest,
                        std::vector<int>* prefixes);

// The longest prefix length of each entry against the one before it.
std::vector<int> longest_prefixes(const std::vector<Entry>& entries);

}  // namespace lexigard
