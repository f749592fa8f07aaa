// The code table of the blocks: trained by merging byte pairs, and the fewest-codes parse.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"

namespace lexigard {

// The 1024 codes: literals of single bytes and pairs of two earlier codes.
struct CodeTable {
  std::array<std::uint16_t, CODE_COUNT> pair_left;   // left half, or the literal's byte
  std::array<std::uint16_t, CODE_COUNT> pair_right;  // right half, or LITERAL_MARK
  std::vector<std::string> expansion;                // the bytes each defined code stands for
  std::array<int, 256> literal;                      // code of each byte's literal, or -1
  int literals = 0;                                  // codes that stand for one byte
};

// How many leading characters of a text a prefix must carry so that the rest has literals in
// the table: one past its last character without a literal, or 0 when the table can code it all.
std::size_t literal_reach(const CodeTable& table, const std::string& text);

// Trains a table on a stream of front-coded entries. Code 0 is the literal of NUL (a padding
// code read after a block's counted bytes must stand for one byte); every byte that occurs in
// the stream or in `extra_bytes` gets a literal, the remaining codes are pairs merged from the
// most frequent neighbours, no code nesting more than PENDING_LIMIT right halves deep.
CodeTable train_code_table(const std::vector<std::uint8_t>& stream,
                           const std::vector<std::uint8_t>& extra_bytes);

// Improves a trained table against the fewest-codes parse of `segments` (runs of bytes as the
// blocks will hold them): each round parses them, then gives the slots of the least used pairs
// that no other code takes as a half to the neighbouring codes met most often, while that saves
// codes. Stops after `rounds` rounds or when no exchange saves anything.
void refine_code_table(CodeTable* table, const std::vector<std::vector<std::uint8_t>>& segments,
                       int rounds);

// Improves a table by trial: each trial gives the slot of a little used pair that no other code
// takes as a half to two codes often met side by side in the fewest-codes parse of `segments`,
// re-parses the runs the exchange touches and keeps it only when it saves codes. Stops after
// `trials` trials or when no candidate is left.
void improve_code_table(CodeTable* table, const std::vector<std::vector<std::uint8_t>>& segments,
                        int trials);

// Improves a table by exchanges weighed exactly against the fewest-codes parse of `segments`.
// Each round weighs every pair that can go (one no other code takes as a half, or one whose
// every taker splits another way into two codes) by the codes the runs that use it would take
// more without it, and the `candidates_per_round` pairs of codes most often met side by side
// by the codes they would save as a code of their own; it then gives the slots that cost
// least to the pairs that save most, keeping each exchange only when the runs it touches take
// fewer codes and no code nests deeper than PENDING_LIMIT. Stops after `rounds` rounds or
// when a round keeps none. The weighing is spread over the machine's cores; the result does
// not depend on how many.
void search_code_table(CodeTable* table, const std::vector<std::vector<std::uint8_t>>& segments,
                       int rounds, int candidates_per_round);

// A trie of the codes' expansions over the bytes that have literals.
class CodeTrie {
 public:
  explicit CodeTrie(const CodeTable& table);
  bool has_literal(std::uint8_t byte) const { return symbol_[byte] >= 0; }
  // The node after `byte`, or -1. Node 0 is the root.
  int child(int node, std::uint8_t byte) const {
    const int s = symbol_[byte];
    return s < 0 ? -1 : next_[static_cast<std::size_t>(node * symbols_ + s)];
  }
  // The code whose expansion ends at the node, or -1.
  int code_at(int node) const { return code_at_[static_cast<std::size_t>(node)]; }
  // Some code whose expansion passes through the node.
  int any_code(int node) const { return any_code_[static_cast<std::size_t>(node)]; }

 private:
  std::array<int, 256> symbol_;  // dense index of each byte, or -1
  int symbols_ = 0;
  std::vector<int> next_;      // node * symbols_ + symbol -> child node, or -1
  std::vector<int> code_at_;   // code whose expansion ends at the node, or -1
  std::vector<int> any_code_;  // some code whose expansion passes through the node
};

// Finds the fewest codes whose expansions, one after the other, begin with a given run of
// bytes; the last code may run past its end. Works on a block's bytes as they grow.
class CodeParser {
 public:
  explicit CodeParser(const CodeTable& table);

  // Starts a new run of bytes.
  void reset();
  // Appends bytes to the run.
  void append(const std::uint8_t* bytes, std::size_t n);
  // Fewest codes that cover the run so far; a large number when a byte has no code.
  int cost() const;
  // How many codes a fewest-codes cover of `bytes` takes: the size of parse(bytes), or a large
  // number when a byte has no code.
  long count(const std::vector<std::uint8_t>& bytes) const;
  // How many codes a fewest-codes cover of the `size` bytes at `bytes` takes; the last code
  // may run past their end only when `open_end` is set.
  long count(const std::uint8_t* bytes, std::size_t size, bool open_end) const;
  // The codes of a fewest-codes cover of `bytes`.
  std::vector<std::uint16_t> parse(const std::vector<std::uint8_t>& bytes) const;

 private:
  static constexpr int UNREACHABLE = 1 << 29;
  struct Walk {
    int start;  // position where the code begins
    int node;   // trie node after the bytes it has taken
  };
  CodeTrie trie_;
  // State of the run.
  std::vector<int> dist_;    // fewest codes that end exactly at each position
  std::vector<Walk> walks_;  // codes begun and still matching at the run's end
  std::vector<Walk> scratch_;
};

}  // namespace lexigard
