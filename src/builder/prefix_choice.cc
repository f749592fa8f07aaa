// Chooses each entry's prefix length so that the entries take the fewest codes.
#include "builder/prefix_choice.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "builder/packing.h"
#include "dictionary/dictionary.h"

namespace lexigard {
namespace {

constexpr int UNREACHED = 1 << 29;

}  // namespace

std::vector<int> longest_prefixes(const std::vector<Entry>& entries) {
  std::vector<int> longest(entries.size(), 0);
  for (std::size_t i = 1; i < entries.size(); ++i) {
    longest[i] = static_cast<int>(std::min(common_prefix(entries[i - 1].text, entries[i].text),
                                           static_cast<std::size_t>(MAX_PREFIX)));
  }
  return longest;
}

void avoid_rare_headers(const std::vector<Entry>& entries,
                        const std::vector<std::uint8_t>& literal_bytes, int fewest,
                        std::vector<int>* prefixes) {
  const std::array<int, 256> literal = literals_of(literal_bytes);
  auto header = [&](std::size_t i, int p) {
    return static_cast<std::size_t>(header_byte(p, entries[i].case_class, literal));
  };
  std::array<int, 256> uses{};
  for (std::size_t i = 0; i < entries.size(); ++i) ++uses[header(i, (*prefixes)[i])];
  std::array<bool, 256> stays{};
  for (std::size_t h = 0; h < 256; ++h) stays[h] = h == 0 || uses[h] >= fewest;
  for (std::uint8_t b : literal_bytes) stays[b] = true;
  // Where an entry goes: the longest shorter prefix of its class whose header stays.
  auto target = [&](std::size_t i) {
    for (int p = (*prefixes)[i] - 1; p >= 0; --p) {
      if (stays[header(i, p)]) return p;
    }
    return -1;
  };
  // Headers with entries that have nowhere to go stay, shortest first, since each one that
  // stays may give the entries of a longer one a place.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return (*prefixes)[a] < (*prefixes)[b]; });
  for (std::size_t i : order) {
    if (!stays[header(i, (*prefixes)[i])] && target(i) < 0) stays[header(i, (*prefixes)[i])] = true;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!stays[header(i, (*prefixes)[i])]) (*prefixes)[i] = target(i);
  }
}

std::vector<int> choose_prefixes(const CodeTable& table, const std::vector<Entry>& entries) {
  const std::vector<int> longest = longest_prefixes(entries);
  const CodeTrie trie(table);
  const std::size_t n = entries.size();

  // The prefix lengths each entry may take, and where the positions inside its bytes are
  // numbered: position 0 of entry i is node i (its start, whatever its prefix length); the
  // positions 1 to len - 1 of choice q follow one another from first_node[choice].
  std::vector<std::size_t> choice_begin(n + 1, 0);
  std::vector<int> choice_prefix;
  std::vector<int> first_node;
  std::vector<char> block_start(n, 0);
  int nodes = static_cast<int>(n) + 1;
  for (std::size_t i = 0; i < n; ++i) {
    choice_begin[i] = choice_prefix.size();
    const Entry& e = entries[i];
    const auto add_choice = [&](int p) {
      choice_prefix.push_back(p);
      first_node.push_back(nodes);
      nodes += static_cast<int>(e.text.size()) - p + 1;
    };
    // Characters from `bad` on all have literals.
    const std::size_t bad = literal_reach(table, e.text);
    // Beyond the shortest considered, only the longest length whose header has a literal,
    // when none nearer has one.
    for (int p = longest[i]; p >= 0; --p) {
      if (p < longest[i] - PREFIX_SHORTENING && choice_begin[i] != choice_prefix.size()) break;
      const std::uint8_t header = header_byte(p, e.case_class, table.literal);
      if (static_cast<std::size_t>(p) < bad || !trie.has_literal(header)) continue;
      add_choice(p);
      if (p < longest[i] - PREFIX_SHORTENING) break;
    }
    if (choice_begin[i] == choice_prefix.size()) {
      // A character without a literal that the entry before does not share: the entry can
      // only begin a block, front-coded against a key that holds it. Its one choice is the
      // longest prefix such a key can give whose header has a literal.
      const int most =
          static_cast<int>(std::min(e.text.size(), static_cast<std::size_t>(MAX_PREFIX)));
      for (int p = most; p >= static_cast<int>(bad) && p > longest[i]; --p) {
        if (!trie.has_literal(header_byte(p, e.case_class, table.literal))) continue;
        add_choice(p);
        block_start[i] = 1;
        break;
      }
      if (!block_start[i]) return longest;  // cannot be coded at all
    }
  }
  choice_begin[n] = choice_prefix.size();

  std::vector<int> dist(static_cast<std::size_t>(nodes), UNREACHED);
  std::vector<int> from(static_cast<std::size_t>(nodes), -1);
  std::vector<std::uint16_t> via(static_cast<std::size_t>(nodes), 0);
  dist[0] = 0;
  auto length_of = [&](std::size_t i, std::size_t q) {
    return static_cast<int>(entries[i].text.size()) - choice_prefix[q] + 2;
  };
  struct Walk {
    int node;       // trie node after the bytes taken
    std::size_t j;  // entry of the next byte
    std::size_t q;  // its choice
    int offset;     // the next byte's offset in the entry's bytes
  };
  std::vector<Walk> stack;
  // Every code that begins at `source` (offset `offset` of entry i, choice q; q ignored at an
  // entry's start, where every choice of it is open).
  auto relax = [&](int source, std::size_t i, std::size_t q, int offset) {
    const int d = dist[static_cast<std::size_t>(source)];
    if (d >= UNREACHED) return;
    stack.clear();
    if (offset == 0) {
      for (std::size_t c = choice_begin[i]; c < choice_begin[i + 1]; ++c)
        stack.push_back({0, i, c, 0});
    } else {
      stack.push_back({0, i, q, offset});
    }
    while (!stack.empty()) {
      const Walk w = stack.back();
      stack.pop_back();
      const Entry& e = entries[w.j];
      const int p = choice_prefix[w.q];
      const int len = length_of(w.j, w.q);
      std::uint8_t byte = 0;
      if (w.offset == 0) {
        byte = header_byte(p, e.case_class, table.literal);
      } else if (w.offset < len - 1) {
        byte = static_cast<std::uint8_t>(e.text[static_cast<std::size_t>(p + w.offset - 1)]);
      }
      const int node = trie.child(w.node, byte);
      if (node < 0) continue;
      const int after = w.offset + 1;
      const int target = after == len ? static_cast<int>(w.j) + 1 : first_node[w.q] + after - 1;
      const int code = trie.code_at(node);
      if (code >= 0 && d + 1 < dist[static_cast<std::size_t>(target)]) {
        dist[static_cast<std::size_t>(target)] = d + 1;
        from[static_cast<std::size_t>(target)] = source;
        via[static_cast<std::size_t>(target)] = static_cast<std::uint16_t>(code);
      }
      if (after < len) {
        stack.push_back({node, w.j, w.q, after});
      } else if (w.j + 1 < n) {
        for (std::size_t c = choice_begin[w.j + 1]; c < choice_begin[w.j + 2]; ++c) {
          stack.push_back({node, w.j + 1, c, 0});
        }
      }
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    relax(static_cast<int>(i), i, 0, 0);
    int longest_bytes = 0;
    for (std::size_t q = choice_begin[i]; q < choice_begin[i + 1]; ++q)
      longest_bytes = std::max(longest_bytes, length_of(i, q));
    // Positions in order of their offset, so that each is final before codes leave it.
    for (int offset = 1; offset < longest_bytes; ++offset) {
      for (std::size_t q = choice_begin[i]; q < choice_begin[i + 1]; ++q) {
        if (offset < length_of(i, q)) relax(first_node[q] + offset - 1, i, q, offset);
      }
    }
  }
  if (dist[n] >= UNREACHED) return longest;

  // The codes of the shortest path, their bytes, and the prefix length in each header.
  std::vector<std::uint16_t> codes;
  for (int node = static_cast<int>(n); node != 0; node = from[static_cast<std::size_t>(node)]) {
    codes.push_back(via[static_cast<std::size_t>(node)]);
  }
  std::string bytes;
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) bytes += table.expansion[*it];
  std::vector<int> chosen(n, 0);
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (at >= bytes.size()) return longest;
    chosen[i] = static_cast<unsigned char>(bytes[at]) & MAX_PREFIX;
    if (chosen[i] > longest[i] && !block_start[i]) return longest;
    at += entries[i].text.size() - static_cast<std::size_t>(chosen[i]) + 2;
  }
  return at == bytes.size() ? chosen : longest;
}

}  // namespace lexigard
