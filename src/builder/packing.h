// Front coding and packing: the entries of a list laid into blocks, with their keys.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "builder/code_table.h"
#include "builder/word_list.h"

namespace lexigard {

inline constexpr int MAX_BYTE_COUNT = 0x7FFF;  // byte_count is read as a signed 16-bit number

// Whether the blocks can hold a text: its characters without a literal, if any, all lie
// within the longest prefix, which a key or the entry before can then give.
bool codable_text(const CodeTable& table, const std::string& text);

// Front-codes `e` against the text before it, with a prefix of at most `limit` characters,
// its header written for a table with the literals `literal`.
void front_code(const std::string& before, const Entry& e, std::size_t limit,
                const std::array<int, 256>& literal, std::vector<std::uint8_t>* out);

// The number of leading bytes that a and b share.
std::size_t common_prefix(const std::string& a, const std::string& b);

// Keys of blocks that hold no entry: they sort after every entry, since entries begin with a
// lower-case letter, and avoid the two bytes that the text-stream rules of bisrch.dat remove.
std::vector<std::string> padding_keys(int count);

struct Block {
  std::string key;
  int first = 0;  // first entry (index into the packed list)
  int end = 0;    // one past the last entry
  std::vector<std::uint8_t> bytes;
  int cost = 0;  // codes
};

struct Packing {
  std::vector<Block> blocks;  // the blocks holding entries, from block 0
  int placed = 0;             // entries placed
  int key_bytes = 0;          // key text needed for all KEY_COUNT keys, NULs included
};

// The best packing of a list whose entries take the prefix lengths `prefixes` (each against
// the entry before it): each block filled as far as its codes allow, the longest keys the key
// text allows, then, with `even_out`, the blocks evened out to the fewest codes that still hold
// every entry. An entry that would carry a character without a literal begins a block, whose
// key holds the character. `fits` tells whether every entry is placed.
Packing best_packing(const CodeTable& table, const std::vector<Entry>& entries,
                     const std::vector<int>& prefixes, bool even_out, bool* fits);

}  // namespace lexigard
