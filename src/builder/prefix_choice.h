// Chooses each entry's prefix length so that the entries take the fewest codes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "builder/code_table.h"
#include "builder/word_list.h"

namespace lexigard {

// The byte that writes an entry's header (a prefix length in a case class) for a table whose
// literal of each byte is `literal` (-1 where there is none). The search does not read bit 7
// of a header, so a header whose plain byte has no literal is written with bit 7 set when that
// byte has one: the capitalised headers share the literals of the accented letters (0xA0 to
// 0xBF), the upper-case ones those of the bytes that lead them (0xC0 to 0xDF).
inline std::uint8_t header_byte(int prefix, int case_class, const std::array<int, 256>& literal) {
  const auto plain = static_cast<std::uint8_t>((prefix | (case_class << 5)) & 0x7F);
  const auto marked = static_cast<std::uint8_t>(plain | 0x80);
  return literal[plain] < 0 && literal[marked] >= 0 ? marked : plain;
}

// The literals of a table that has one for each of `bytes` and no others, as header_byte takes
// them (each byte's own value stands for its code).
inline std::array<int, 256> literals_of(const std::vector<std::uint8_t>& bytes) {
  std::array<int, 256> literal;
  literal.fill(-1);
  for (std::uint8_t b : bytes) literal[b] = b;
  return literal;
}

// Prefix lengths shorter than the longest allowed that the choice considers.
inline constexpr int PREFIX_SHORTENING = 4;

// The prefix length of each entry, front-coded against the entry before it (the first entry
// against nothing): at most the characters it shares with that entry and at most MAX_PREFIX,
// and at least PREFIX_SHORTENING fewer. A shorter prefix gives more bytes, but bytes the table
// may cover with fewer codes, since one code can run over the end of one entry, the header of
// the next and its first characters. The choice is a shortest path over the entries, their
// prefix lengths and the positions in their bytes: the fewest codes that cover all entries one
// after the other. Only lengths whose bytes all have literals are taken, so that each entry
// can also be parsed after any other. An entry whose text holds a character without a literal
// that the entry before does not share can only begin a block, against a key that holds it:
// it takes the longest prefix such a key gives (at most MAX_PREFIX and its whole text) whose
// header has a literal. When some entry can take no length at all, every entry keeps the
// longest.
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
