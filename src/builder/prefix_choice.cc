// Chooses each entry's prefix length so that the entries take the fewest codes.
#include "builder/prefix_choice.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "builder/packing.h"
#include "dictionary/dictionary.h"

namespace lexigard {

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

namespace {

constexpr int UNREACHED = 1 << 29;

// The graph the choice is a shortest path over: the prefix lengths each entry may take, and
// the positions inside its bytes. Position 0 of entry i is node i (its start, whatever its
// prefix length); the positions 1 to len - 1 of choice q follow one another from
// first_node[q]; node n, past the last entry, is the end.
struct ChoiceGraph {
  std::vector<std::size_t> choice_begin;  // first choice of each entry, and the end of the last
  std::vector<int> choice_prefix;         // the prefix length of each choice
  std::vector<int> first_node;            // the node of position 1 of each choice
  std::vector<char> block_start;          // entries that can only begin a block
  int nodes = 0;
};

// Adds the choices of entry i; false when it can take no prefix length at all.
bool add_choices(const CodeTable& table, const CodeTrie& trie, const Entry& e, std::size_t i,
                 int longest, ChoiceGraph* g) {
  g->choice_begin[i] = g->choice_prefix.size();
  const auto add_choice = [&](int p) {
    g->choice_prefix.push_back(p);
    g->first_node.push_back(g->nodes);
    g->nodes += static_cast<int>(e.text.size()) - p + 1;
  };
  const auto has_choice = [&] { return g->choice_begin[i] != g->choice_prefix.size(); };
  // Characters from `bad` on all have literals.
  const std::size_t bad = literal_reach(table, e.text);
  // Beyond the shortest considered, only the longest length whose header has a literal,
  // when none nearer has one.
  for (int p = longest; p >= 0; --p) {
    if (p < longest - PREFIX_SHORTENING && has_choice()) break;
    const std::uint8_t header = header_byte(p, e.case_class, table.literal);
    if (static_cast<std::size_t>(p) < bad || !trie.has_literal(header)) continue;
    add_choice(p);
    if (p < longest - PREFIX_SHORTENING) break;
  }
  if (has_choice()) return true;
  // A character without a literal that the entry before does not share: the entry can
  // only begin a block, front-coded against a key that holds it. Its one choice is the
  // longest prefix such a key can give whose header has a literal.
  const int most = static_cast<int>(std::min(e.text.size(), static_cast<std::size_t>(MAX_PREFIX)));
  for (int p = most; p >= static_cast<int>(bad) && p > longest; --p) {
    if (!trie.has_literal(header_byte(p, e.case_class, table.literal))) continue;
    add_choice(p);
    g->block_start[i] = 1;
    return true;
  }
  return false;
}

// A code being followed through the trie from one node of the graph.
struct PathWalk {
  int node;       // trie node after the bytes taken
  std::size_t j;  // entry of the next byte
  std::size_t q;  // its choice
  int offset;     // the next byte's offset in the entry's bytes
};

// The shortest path over the graph: the fewest codes that reach each node, and the code and
// the node each is reached by.
struct PrefixPath {
  const CodeTable& table;
  const CodeTrie& trie;
  const std::vector<Entry>& entries;
  const ChoiceGraph& graph;
  std::vector<int> dist;
  std::vector<int> from;
  std::vector<std::uint16_t> via;
  std::vector<PathWalk> stack;  // the codes still followed from one node
};

// The bytes choice q of entry i takes: its header, its characters after the prefix, the NUL.
int length_of(const PrefixPath& path, std::size_t i, std::size_t q) {
  return static_cast<int>(path.entries[i].text.size()) - path.graph.choice_prefix[q] + 2;
}

// Every code that begins at `source` (offset `offset` of entry i, choice q; q ignored at an
// entry's start, where every choice of it is open).
void relax(PrefixPath* path, int source, std::size_t i, std::size_t q, int offset) {
  const int d = path->dist[static_cast<std::size_t>(source)];
  if (d >= UNREACHED) return;
  const ChoiceGraph& g = path->graph;
  const std::size_t n = path->entries.size();
  std::vector<PathWalk>& stack = path->stack;
  stack.clear();
  if (offset == 0) {
    for (std::size_t c = g.choice_begin[i]; c < g.choice_begin[i + 1]; ++c)
      stack.push_back({0, i, c, 0});
  } else {
    stack.push_back({0, i, q, offset});
  }
  while (!stack.empty()) {
    const PathWalk w = stack.back();
    stack.pop_back();
    const Entry& e = path->entries[w.j];
    const int p = g.choice_prefix[w.q];
    const int len = length_of(*path, w.j, w.q);
    std::uint8_t byte = 0;
    if (w.offset == 0) {
      byte = header_byte(p, e.case_class, path->table.literal);
    } else if (w.offset < len - 1) {
      byte = static_cast<std::uint8_t>(e.text[static_cast<std::size_t>(p + w.offset - 1)]);
    }
    const int node = path->trie.child(w.node, byte);
    if (node < 0) continue;
    const int after = w.offset + 1;
    const auto target = static_cast<std::size_t>(after == len ? static_cast<int>(w.j) + 1
                                                              : g.first_node[w.q] + after - 1);
    const int code = path->trie.code_at(node);
    if (code >= 0 && d + 1 < path->dist[target]) {
      path->dist[target] = d + 1;
      path->from[target] = source;
      path->via[target] = static_cast<std::uint16_t>(code);
    }
    if (after < len) {
      stack.push_back({node, w.j, w.q, after});
    } else if (w.j + 1 < n) {
      for (std::size_t c = g.choice_begin[w.j + 1]; c < g.choice_begin[w.j + 2]; ++c)
        stack.push_back({node, w.j + 1, c, 0});
    }
  }
}

void find_shortest_path(PrefixPath* path) {
  const ChoiceGraph& g = path->graph;
  path->dist.assign(static_cast<std::size_t>(g.nodes), UNREACHED);
  path->from.assign(static_cast<std::size_t>(g.nodes), -1);
  path->via.assign(static_cast<std::size_t>(g.nodes), 0);
  path->dist[0] = 0;
  for (std::size_t i = 0; i < path->entries.size(); ++i) {
    relax(path, static_cast<int>(i), i, 0, 0);
    int longest_bytes = 0;
    for (std::size_t q = g.choice_begin[i]; q < g.choice_begin[i + 1]; ++q)
      longest_bytes = std::max(longest_bytes, length_of(*path, i, q));
    // Positions in order of their offset, so that each is final before codes leave it.
    for (int offset = 1; offset < longest_bytes; ++offset) {
      for (std::size_t q = g.choice_begin[i]; q < g.choice_begin[i + 1]; ++q) {
        if (offset < length_of(*path, i, q))
          relax(path, g.first_node[q] + offset - 1, i, q, offset);
      }
    }
  }
}

// The prefix lengths the headers of the shortest path's bytes hold; false when its bytes do
// not read back as the entries with prefix lengths they may take.
bool read_path(const PrefixPath& path, const std::vector<int>& longest, std::vector<int>* chosen) {
  const std::size_t n = path.entries.size();
  if (path.dist[n] >= UNREACHED) return false;
  std::vector<std::uint16_t> codes;
  for (int node = static_cast<int>(n); node != 0; node = path.from[static_cast<std::size_t>(node)])
    codes.push_back(path.via[static_cast<std::size_t>(node)]);
  std::string bytes;
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) bytes += path.table.expansion[*it];
  chosen->assign(n, 0);
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (at >= bytes.size()) return false;
    (*chosen)[i] = static_cast<unsigned char>(bytes[at]) & MAX_PREFIX;
    if ((*chosen)[i] > longest[i] && !path.graph.block_start[i]) return false;
    at += path.entries[i].text.size() - static_cast<std::size_t>((*chosen)[i]) + 2;
  }
  return at == bytes.size();
}

}  // namespace

std::vector<int> choose_prefixes(const CodeTable& table, const std::vector<Entry>& entries) {
  const std::vector<int> longest = longest_prefixes(entries);
  const CodeTrie trie(table);
  const std::size_t n = entries.size();
  ChoiceGraph graph;
  graph.choice_begin.assign(n + 1, 0);
  graph.block_start.assign(n, 0);
  graph.nodes = static_cast<int>(n) + 1;
  for (std::size_t i = 0; i < n; ++i) {
    if (!add_choices(table, trie, entries[i], i, longest[i], &graph)) return longest;
  }
  graph.choice_begin[n] = graph.choice_prefix.size();
  PrefixPath path{table, trie, entries, graph, {}, {}, {}, {}};
  find_shortest_path(&path);
  std::vector<int> chosen;
  return read_path(path, longest, &chosen) ? chosen : longest;
}

}  // namespace lexigard
