// The code table of the blocks: trained by merging byte pairs, and the fewest-codes parse. The
// table is read by src/dictionary/load.cc, which expands each code for the block search.
#include "builder/code_table.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace lexigard {
namespace {

constexpr int PAIR_SPACE = CODE_COUNT * CODE_COUNT;
// Bytes on each side of a place where a candidate pair could be used that its weighing parses
// again.
constexpr std::size_t LOCAL_MARGIN = 12;

int pair_index(int a, int b) { return a * CODE_COUNT + b; }

// The first place at or after `from` in a run's bytes where a text stands.
std::vector<std::uint8_t>::const_iterator find_text(std::vector<std::uint8_t>::const_iterator from,
                                                    std::vector<std::uint8_t>::const_iterator end,
                                                    const std::string& text) {
  return std::search(from, end, text.begin(), text.end(),
                     [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

}  // namespace

std::size_t literal_reach(const CodeTable& table, const std::string& text) {
  std::size_t reach = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (table.literal[static_cast<unsigned char>(text[k])] < 0) reach = k + 1;
  }
  return reach;
}

namespace {

// Counts of the pairs of neighbouring tokens in a stream being merged.
struct PairCounts {
  std::vector<int> count = std::vector<int>(PAIR_SPACE, 0);
  // Pairs whose count may be above zero; those that fall to zero leave it as it is scanned.
  std::vector<int> active;

  void add(int p) {
    if (count[static_cast<std::size_t>(p)]++ == 0) active.push_back(p);
  }
  void remove(int p) { --count[static_cast<std::size_t>(p)]; }
};

// A table with a literal for NUL and for every byte of `stream` and `extra_bytes`, NUL first
// so that code 0 is its literal.
CodeTable literal_table(const std::vector<std::uint8_t>& stream,
                        const std::vector<std::uint8_t>& extra_bytes) {
  CodeTable t;
  t.pair_left.fill(0);
  t.pair_right.fill(LITERAL_MARK);
  t.literal.fill(-1);
  std::array<bool, 256> occurs{};
  occurs[0] = true;
  for (std::uint8_t b : stream) occurs[b] = true;
  for (std::uint8_t b : extra_bytes) occurs[b] = true;
  for (int b = 0; b < 256; ++b) {
    if (!occurs[static_cast<std::size_t>(b)]) continue;
    const int code = static_cast<int>(t.expansion.size());
    t.pair_left[static_cast<std::size_t>(code)] = static_cast<std::uint16_t>(b);
    t.literal[static_cast<std::size_t>(b)] = code;
    t.expansion.emplace_back(1, static_cast<char>(b));
  }
  t.literals = static_cast<int>(t.expansion.size());
  return t;
}

// The most frequent pair that occurs at least twice and nests no deeper than PENDING_LIMIT,
// the first in code order among equals; -1 when there is none.
int most_frequent_pair(PairCounts* counts, const std::vector<int>& pending) {
  int best = -1;
  int best_count = 1;
  std::vector<int>& active = counts->active;
  for (std::size_t k = 0; k < active.size();) {
    const int p = active[k];
    const int n = counts->count[static_cast<std::size_t>(p)];
    if (n == 0) {
      active[k] = active.back();
      active.pop_back();
      continue;
    }
    ++k;
    if (n > best_count || (n == best_count && best >= 0 && p < best)) {
      const int a = p / CODE_COUNT;
      const int b = p % CODE_COUNT;
      if (std::max(pending[static_cast<std::size_t>(a)] + 1, pending[static_cast<std::size_t>(b)]) >
          PENDING_LIMIT) {
        continue;
      }
      best = p;
      best_count = n;
    }
  }
  return best;
}

// Replaces each pair a, b of `tokens`, from the left, by code c, the counts kept up to date.
void merge_pair(std::uint16_t a, std::uint16_t b, std::uint16_t c, PairCounts* counts,
                std::vector<std::uint16_t>* tokens, std::vector<std::uint16_t>* merged) {
  merged->clear();
  const std::vector<std::uint16_t>& in = *tokens;
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 1 < n && in[i] == a && in[i + 1] == b) {
      if (!merged->empty()) {
        counts->remove(pair_index(merged->back(), a));
        counts->add(pair_index(merged->back(), c));
      }
      if (i + 2 < n) {
        counts->remove(pair_index(b, in[i + 2]));
        counts->add(pair_index(c, in[i + 2]));
      }
      counts->remove(pair_index(a, b));
      merged->push_back(c);
      ++i;
    } else {
      merged->push_back(in[i]);
    }
  }
  tokens->swap(*merged);
}

}  // namespace

CodeTable train_code_table(const std::vector<std::uint8_t>& stream,
                           const std::vector<std::uint8_t>& extra_bytes) {
  CodeTable t = literal_table(stream, extra_bytes);
  // Right halves that wait at once while each code is expanded.
  std::vector<int> pending(CODE_COUNT, 0);
  std::vector<std::uint16_t> tokens(stream.size());
  for (std::size_t i = 0; i < stream.size(); ++i) {
    tokens[i] = static_cast<std::uint16_t>(t.literal[stream[i]]);
  }
  PairCounts counts;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i)
    counts.add(pair_index(tokens[i], tokens[i + 1]));
  std::vector<std::uint16_t> merged;
  merged.reserve(tokens.size());
  while (static_cast<int>(t.expansion.size()) < CODE_COUNT) {
    const int best = most_frequent_pair(&counts, pending);
    if (best < 0) break;  // no pair occurs twice: further codes would save nothing
    const auto a = static_cast<std::uint16_t>(best / CODE_COUNT);
    const auto b = static_cast<std::uint16_t>(best % CODE_COUNT);
    const auto c = static_cast<std::uint16_t>(t.expansion.size());
    t.pair_left[c] = a;
    t.pair_right[c] = b;
    t.expansion.push_back(t.expansion[a] + t.expansion[b]);
    pending[c] = std::max(pending[a] + 1, pending[b]);
    merge_pair(a, b, c, &counts, &tokens, &merged);
  }
  return t;
}

namespace {

template <typename V>
auto& at(V& v, int i) {
  return v[static_cast<std::size_t>(i)];
}

bool is_pair(const CodeTable& t, int c) { return at(t.pair_right, c) != LITERAL_MARK; }

// The right halves waiting at once while code c is expanded; `depth` holds those known, -1
// for the others. Halves may stand in any order of slots.
int nesting_depth(const CodeTable& t, int c, std::vector<int>* depth) {
  int& d = at(*depth, c);
  if (d < 0) {
    d = is_pair(t, c) ? std::max(nesting_depth(t, at(t.pair_left, c), depth) + 1,
                                 nesting_depth(t, at(t.pair_right, c), depth))
                      : 0;
  }
  return d;
}

std::vector<int> nesting_depths(const CodeTable& t) {
  std::vector<int> depth(t.expansion.size(), -1);
  for (int c = 0; c < static_cast<int>(t.expansion.size()); ++c) nesting_depth(t, c, &depth);
  return depth;
}

// The fewest-codes parse of each run.
std::vector<std::vector<std::uint16_t>> parse_runs(
    const CodeTable& t, const std::vector<std::vector<std::uint8_t>>& segments) {
  const CodeParser parser(t);
  std::vector<std::vector<std::uint16_t>> parses(segments.size());
  for (std::size_t s = 0; s < segments.size(); ++s) parses[s] = parser.parse(segments[s]);
  return parses;
}

// What a slot of the table holds.
struct Slot {
  std::uint16_t left;
  std::uint16_t right;
  std::string expansion;
};

// Puts `slot` into slot r of the table and returns what the slot held.
Slot exchange_slot(CodeTable* t, int r, Slot slot) {
  Slot old{at(t->pair_left, r), at(t->pair_right, r), std::move(at(t->expansion, r))};
  at(t->pair_left, r) = slot.left;
  at(t->pair_right, r) = slot.right;
  at(t->expansion, r) = std::move(slot.expansion);
  return old;
}

// What an exchange of codes is chosen from, counted over the fewest-codes parses of the runs.
struct ExchangeCandidates {
  std::vector<int> pending;    // right halves waiting at once in each code's expansion
  std::vector<long> usage;     // times each code is used
  std::vector<int> parents;    // codes that take each code as a half
  std::vector<int> removable;  // pairs no code takes as a half, least used first
  std::vector<std::pair<long, std::uint32_t>> wanted;  // (count, x << 16 | y), most met first
};

ExchangeCandidates exchange_candidates(const CodeTable& t,
                                       const std::vector<std::vector<std::uint16_t>>& parses) {
  const int defined = static_cast<int>(t.expansion.size());
  ExchangeCandidates x;
  x.pending = nesting_depths(t);
  x.usage.assign(static_cast<std::size_t>(defined), 0);
  std::unordered_map<std::uint32_t, long> neighbours;
  for (const auto& codes : parses) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
      ++x.usage[codes[i]];
      if (i + 1 < codes.size())
        ++neighbours[static_cast<std::uint32_t>(codes[i]) << 16 | codes[i + 1]];
    }
  }
  x.parents.assign(static_cast<std::size_t>(defined), 0);
  for (int c = 0; c < defined; ++c) {
    if (!is_pair(t, c)) continue;
    ++at(x.parents, at(t.pair_left, c));
    ++at(x.parents, at(t.pair_right, c));
  }
  for (int c = 0; c < defined; ++c) {
    if (is_pair(t, c) && at(x.parents, c) == 0) x.removable.push_back(c);
  }
  std::stable_sort(x.removable.begin(), x.removable.end(),
                   [&](int a, int b) { return at(x.usage, a) < at(x.usage, b); });
  for (const auto& [key, count] : neighbours) x.wanted.emplace_back(count, key);
  std::sort(x.wanted.begin(), x.wanted.end(), std::greater<>());
  return x;
}

// The right halves waiting at once in the expansion of a pair of codes x and y.
int pair_depth(const std::vector<int>& pending, int x, int y) {
  return std::max(at(pending, x) + 1, at(pending, y));
}

// Whether code c took a new pair this round: a pair that `fixed` marks and no code takes as
// a half, which cannot be a half of another new pair in the same round.
bool new_this_round(const CodeTable& t, const std::vector<char>& fixed,
                    const std::vector<int>& parents, int c) {
  return at(fixed, c) && is_pair(t, c) && at(parents, c) == 0;
}

}  // namespace

void refine_code_table(CodeTable* t, const std::vector<std::vector<std::uint8_t>>& segments,
                       int rounds) {
  const int defined = static_cast<int>(t->expansion.size());
  constexpr int SWAPS_PER_ROUND = 48;  // counts shift as codes change; re-parse after this many
  for (int round = 0; round < rounds; ++round) {
    const std::vector<std::vector<std::uint16_t>> parses = parse_runs(*t, segments);
    auto [pending, usage, parents, removable, wanted] = exchange_candidates(*t, parses);
    std::unordered_set<std::string> expansions(t->expansion.begin(), t->expansion.end());

    std::vector<bool> changed(static_cast<std::size_t>(defined), false);  // slot given away
    std::vector<bool> kept(static_cast<std::size_t>(defined), false);     // half of a new pair
    std::size_t next_slot = 0;
    int swaps = 0;
    for (const auto& [count, key] : wanted) {
      if (swaps == SWAPS_PER_ROUND) break;
      const int x = static_cast<int>(key >> 16);
      const int y = static_cast<int>(key & 0xFFFF);
      if (changed[static_cast<std::size_t>(x)] || changed[static_cast<std::size_t>(y)]) continue;
      if (pair_depth(pending, x, y) > PENDING_LIMIT) continue;
      std::string joined =
          t->expansion[static_cast<std::size_t>(x)] + t->expansion[static_cast<std::size_t>(y)];
      if (expansions.count(joined) != 0) continue;
      while (next_slot < removable.size() &&
             (kept[static_cast<std::size_t>(removable[next_slot])] || removable[next_slot] == x ||
              removable[next_slot] == y)) {
        ++next_slot;
      }
      if (next_slot == removable.size()) break;
      const int r = removable[next_slot];
      // Each use of the slot's old code costs about one code more; each new pair saves one.
      if (count <= usage[static_cast<std::size_t>(r)] + 1) break;
      ++next_slot;
      t->pair_left[static_cast<std::size_t>(r)] = static_cast<std::uint16_t>(x);
      t->pair_right[static_cast<std::size_t>(r)] = static_cast<std::uint16_t>(y);
      t->expansion[static_cast<std::size_t>(r)] = joined;
      expansions.insert(std::move(joined));
      at(pending, r) = pair_depth(pending, x, y);
      changed[static_cast<std::size_t>(r)] = true;
      kept[static_cast<std::size_t>(x)] = true;
      kept[static_cast<std::size_t>(y)] = true;
      ++swaps;
    }
    if (swaps == 0) break;
  }
}

void improve_code_table(CodeTable* t, const std::vector<std::vector<std::uint8_t>>& segments,
                        int trials) {
  const int defined = static_cast<int>(t->expansion.size());
  std::vector<std::vector<std::uint16_t>> parses = parse_runs(*t, segments);
  // Candidates tried per round before the counts are taken again.
  constexpr int TRIES_PER_ROUND = 96;
  while (trials > 0) {
    auto [pending, usage, parents, removable, wanted] = exchange_candidates(*t, parses);
    std::unordered_set<std::string> expansions(t->expansion.begin(), t->expansion.end());

    std::vector<char> fixed(static_cast<std::size_t>(defined), 0);  // changed or now a half
    std::size_t next_slot = 0;
    int tried = 0;
    int kept = 0;
    for (const auto& [count, key] : wanted) {
      if (tried == TRIES_PER_ROUND || trials == 0) break;
      const int x = static_cast<int>(key >> 16);
      const int y = static_cast<int>(key & 0xFFFF);
      if (new_this_round(*t, fixed, parents, x) || new_this_round(*t, fixed, parents, y)) continue;
      if (pair_depth(pending, x, y) > PENDING_LIMIT) continue;
      std::string joined = at(t->expansion, x) + at(t->expansion, y);
      if (expansions.count(joined) != 0) continue;
      while (next_slot < removable.size() &&
             (at(fixed, removable[next_slot]) || removable[next_slot] == x ||
              removable[next_slot] == y)) {
        ++next_slot;
      }
      if (next_slot == removable.size()) break;
      const int r = removable[next_slot];
      // Each use of the old code costs about one code more, each new pair saves about one.
      if (2 * count < at(usage, r)) break;
      ++tried;
      --trials;
      Slot old = exchange_slot(
          t, r, {static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), joined});
      const CodeParser parser(*t);
      long change = 0;
      std::vector<std::pair<std::size_t, std::vector<std::uint16_t>>> reparsed;
      for (std::size_t s = 0; s < segments.size(); ++s) {
        const auto& codes = parses[s];
        const bool uses = std::find(codes.begin(), codes.end(), r) != codes.end();
        const bool holds =
            find_text(segments[s].begin(), segments[s].end(), joined) != segments[s].end();
        if (!uses && !holds) continue;
        std::vector<std::uint16_t> again = parser.parse(segments[s]);
        change += static_cast<long>(again.size()) - static_cast<long>(codes.size());
        reparsed.emplace_back(s, std::move(again));
      }
      if (change < 0) {
        for (auto& [s, codes] : reparsed) parses[s] = std::move(codes);
        expansions.erase(old.expansion);
        expansions.insert(std::move(joined));
        at(pending, r) = pair_depth(pending, x, y);
        at(fixed, r) = 1;
        at(fixed, x) = 1;
        at(fixed, y) = 1;
        ++next_slot;
        ++kept;
      } else {
        exchange_slot(t, r, std::move(old));
      }
    }
    if (kept == 0) break;
  }
}

CodeTrie::CodeTrie(const CodeTable& table) {
  symbol_.fill(-1);
  for (int b = 0; b < 256; ++b) {
    if (table.literal[static_cast<std::size_t>(b)] >= 0)
      symbol_[static_cast<std::size_t>(b)] = symbols_++;
  }
  // At most one node for each byte of the expansions, and the root.
  std::size_t most_nodes = 1;
  for (const std::string& e : table.expansion) most_nodes += e.size();
  next_.reserve(most_nodes * static_cast<std::size_t>(symbols_));
  code_at_.reserve(most_nodes);
  any_code_.reserve(most_nodes);
  next_.assign(static_cast<std::size_t>(symbols_), -1);
  code_at_.push_back(-1);
  any_code_.push_back(-1);
  for (std::size_t c = 0; c < table.expansion.size(); ++c) {
    int node = 0;
    for (char ch : table.expansion[c]) {
      const int s = symbol_[static_cast<unsigned char>(ch)];
      if (s < 0) break;  // a byte without a literal: no run of bytes to parse holds it
      const std::size_t slot = static_cast<std::size_t>(node * symbols_ + s);
      if (next_[slot] < 0) {
        next_[slot] = static_cast<int>(code_at_.size());
        code_at_.push_back(-1);
        any_code_.push_back(static_cast<int>(c));
        next_.resize(next_.size() + static_cast<std::size_t>(symbols_), -1);
      }
      node = next_[slot];
    }
    auto& ends_here = code_at_[static_cast<std::size_t>(node)];
    if (ends_here < 0) ends_here = static_cast<int>(c);
  }
}

CodeParser::CodeParser(const CodeTable& table) : trie_(table) { reset(); }

void CodeParser::reset() {
  dist_.assign(1, 0);
  walks_.clear();
}

void CodeParser::append(const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const int p = static_cast<int>(dist_.size()) - 1;  // position of this byte
    if (dist_[static_cast<std::size_t>(p)] < UNREACHABLE) walks_.push_back({p, 0});
    dist_.push_back(UNREACHABLE);
    int& reached = dist_.back();
    scratch_.clear();
    for (const Walk& w : walks_) {
      const int node = trie_.child(w.node, bytes[k]);
      if (node < 0) continue;
      if (trie_.code_at(node) >= 0) {
        reached = std::min(reached, dist_[static_cast<std::size_t>(w.start)] + 1);
      }
      scratch_.push_back({w.start, node});
    }
    walks_.swap(scratch_);
  }
}

int CodeParser::cost() const {
  int best = dist_.back();
  for (const Walk& w : walks_) best = std::min(best, dist_[static_cast<std::size_t>(w.start)] + 1);
  return best;
}

long CodeParser::count(const std::vector<std::uint8_t>& bytes) const {
  return count(bytes.data(), bytes.size(), true);
}

long CodeParser::count(const std::uint8_t* bytes, std::size_t size, bool open_end) const {
  const int n = static_cast<int>(size);
  if (n == 0) return 0;
  thread_local std::vector<int> dist;
  dist.assign(static_cast<std::size_t>(n) + 1, UNREACHABLE);
  dist[0] = 0;
  int end_cost = UNREACHABLE;
  for (int i = 0; i < n; ++i) {
    const int here = dist[static_cast<std::size_t>(i)];
    if (here >= UNREACHABLE) continue;
    int node = 0;
    for (int j = i; j < n; ++j) {
      node = trie_.child(node, bytes[static_cast<std::size_t>(j)]);
      if (node < 0) break;
      int& d = dist[static_cast<std::size_t>(j) + 1];
      if (trie_.code_at(node) >= 0) {
        d = std::min(d, here + 1);
      } else if (j == n - 1 && open_end) {
        end_cost = std::min(end_cost, here + 1);
      }
    }
  }
  return std::min(end_cost, dist[static_cast<std::size_t>(n)]);
}

std::vector<std::uint16_t> CodeParser::parse(const std::vector<std::uint8_t>& bytes) const {
  const int n = static_cast<int>(bytes.size());
  std::vector<int> dist(static_cast<std::size_t>(n) + 1, UNREACHABLE);
  std::vector<int> from(static_cast<std::size_t>(n) + 1, -1);
  std::vector<int> code(static_cast<std::size_t>(n) + 1, -1);
  dist[0] = 0;
  int end_cost = n == 0 ? 0 : UNREACHABLE;
  int end_from = -1;
  int end_code = -1;
  for (int i = 0; i < n; ++i) {
    const int here = dist[static_cast<std::size_t>(i)];
    if (here >= UNREACHABLE) continue;
    int node = 0;
    for (int j = i; j < n; ++j) {
      node = trie_.child(node, bytes[static_cast<std::size_t>(j)]);
      if (node < 0) break;
      const int c = trie_.code_at(node);
      auto& d = dist[static_cast<std::size_t>(j) + 1];
      if (c >= 0 && here + 1 < d) {
        d = here + 1;
        from[static_cast<std::size_t>(j) + 1] = i;
        code[static_cast<std::size_t>(j) + 1] = c;
      }
      // A code that begins with the rest of the run may cover its end and run past it.
      if (j == n - 1 && c < 0 && here + 1 < end_cost) {
        end_cost = here + 1;
        end_from = i;
        end_code = trie_.any_code(node);
      }
    }
  }
  std::vector<std::uint16_t> codes;
  if (n == 0) return codes;
  int pos = n;
  if (end_cost < dist[static_cast<std::size_t>(n)]) {
    codes.push_back(static_cast<std::uint16_t>(end_code));
    pos = end_from;
  } else if (dist[static_cast<std::size_t>(n)] >= UNREACHABLE) {
    return codes;
  }
  while (pos > 0) {
    codes.push_back(static_cast<std::uint16_t>(code[static_cast<std::size_t>(pos)]));
    pos = from[static_cast<std::size_t>(pos)];
  }
  std::reverse(codes.begin(), codes.end());
  return codes;
}

namespace {

// Calls `work(k, scratch)` for every k below `count`, spread over the machine's cores; each
// worker has a copy of `table` of its own to change and restore. The results do not depend
// on how many workers there are.
void in_parallel(std::size_t count, const CodeTable& table,
                 const std::function<void(std::size_t, CodeTable*)>& work) {
  const std::size_t workers =
      std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, count});
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    CodeTable scratch = table;
    for (std::size_t k = next++; k < count; k = next++) work(k, &scratch);
  };
  std::vector<std::thread> threads;
  for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(run);
  run();
  for (std::thread& th : threads) th.join();
}

}  // namespace

namespace {

// The runs an exact search weighs exchanges on, and what it knows of them.
struct SearchRuns {
  const std::vector<std::vector<std::uint8_t>>& segments;
  // The byte pairs each run holds, one bit each: a text is searched for only in runs that
  // hold all of its pairs.
  std::vector<std::vector<std::uint64_t>> pairs_held;
  std::vector<std::vector<std::uint16_t>> parses;  // each run's parse under the table as it is
};

SearchRuns index_runs(const CodeTable& t, const std::vector<std::vector<std::uint8_t>>& segments) {
  SearchRuns runs{segments, {}, parse_runs(t, segments)};
  runs.pairs_held.assign(segments.size(), std::vector<std::uint64_t>(65536 / 64, 0));
  for (std::size_t s = 0; s < segments.size(); ++s) {
    for (std::size_t i = 0; i + 1 < segments[s].size(); ++i) {
      const unsigned pair = static_cast<unsigned>(segments[s][i]) << 8 | segments[s][i + 1];
      runs.pairs_held[s][pair / 64] |= std::uint64_t{1} << (pair % 64);
    }
  }
  return runs;
}

// Whether run s holds a text.
bool holds(const SearchRuns& runs, std::size_t s, const std::string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const unsigned pair = static_cast<unsigned>(static_cast<unsigned char>(text[i])) << 8 |
                          static_cast<unsigned char>(text[i + 1]);
    if ((runs.pairs_held[s][pair / 64] >> (pair % 64) & 1) == 0) return false;
  }
  const std::vector<std::uint8_t>& run = runs.segments[s];
  return find_text(run.begin(), run.end(), text) != run.end();
}

// Codes the runs of `which` take under `table`, less what they take now; their new parses go
// to `again` when it is given.
long change_with(const SearchRuns& runs, const CodeTable& table,
                 const std::vector<std::size_t>& which,
                 std::vector<std::vector<std::uint16_t>>* again) {
  const CodeParser parser(table);
  long change = 0;
  for (std::size_t s : which) {
    if (again == nullptr) {
      change += parser.count(runs.segments[s]) - static_cast<long>(runs.parses[s].size());
      continue;
    }
    std::vector<std::uint16_t> codes = parser.parse(runs.segments[s]);
    change += static_cast<long>(codes.size()) - static_cast<long>(runs.parses[s].size());
    again->push_back(std::move(codes));
  }
  return change;
}

// What a round of the search knows of the table as the round begins, kept up to date as it
// makes exchanges.
struct SearchRound {
  ExchangeCandidates candidates;
  std::unordered_set<std::string> expansions;    // of every code
  std::unordered_map<std::string, int> code_of;  // the code of each expansion
  std::vector<std::vector<std::size_t>> users;   // runs that use each code
  std::vector<std::vector<int>> parent_list;     // codes that take each code as a half
  std::vector<std::pair<long, int>> losses;      // (codes lost, pair) for each removable pair
  std::vector<char> fixed;                       // codes changed or made a half this round
};

// Another split of `parent` into two codes, neither of them `avoid` nor itself nor its own
// halves; false when there is none.
bool other_split(const CodeTable& t, const SearchRound& round, int parent, int avoid, int* left,
                 int* right) {
  const std::string& e = at(t.expansion, parent);
  for (std::size_t k = 1; k < e.size(); ++k) {
    const auto u = round.code_of.find(e.substr(0, k));
    const auto v = round.code_of.find(e.substr(k));
    if (u == round.code_of.end() || v == round.code_of.end()) continue;
    if (u->second == avoid || v->second == avoid || u->second == parent || v->second == parent) {
      continue;
    }
    if (u->second == at(t.pair_left, parent) && v->second == at(t.pair_right, parent)) continue;
    *left = u->second;
    *right = v->second;
    return true;
  }
  return false;
}

SearchRound start_round(const CodeTable& t, const SearchRuns& runs) {
  const int defined = static_cast<int>(t.expansion.size());
  SearchRound round;
  round.candidates = exchange_candidates(t, runs.parses);
  round.expansions.insert(t.expansion.begin(), t.expansion.end());
  round.users.resize(static_cast<std::size_t>(defined));
  for (std::size_t s = 0; s < runs.parses.size(); ++s) {
    std::vector<std::uint16_t> codes = runs.parses[s];
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    for (std::uint16_t c : codes) round.users[c].push_back(s);
  }
  for (int c = 0; c < defined; ++c) round.code_of.emplace(at(t.expansion, c), c);
  round.parent_list.resize(static_cast<std::size_t>(defined));
  for (int c = 0; c < defined; ++c) {
    if (!is_pair(t, c)) continue;
    at(round.parent_list, at(t.pair_left, c)).push_back(c);
    if (at(t.pair_right, c) != at(t.pair_left, c))
      at(round.parent_list, at(t.pair_right, c)).push_back(c);
  }
  // A pair that other codes take as a half can go too when each of them splits another way
  // into two codes: those codes then take the new halves.
  for (int c = 0; c < defined; ++c) {
    if (!is_pair(t, c) || at(round.candidates.parents, c) == 0) continue;
    const std::vector<int>& parents = at(round.parent_list, c);
    if (std::all_of(parents.begin(), parents.end(), [&](int parent) {
          int u = 0;
          int v = 0;
          return other_split(t, round, parent, c, &u, &v);
        })) {
      round.candidates.removable.push_back(c);
    }
  }
  round.fixed.assign(static_cast<std::size_t>(defined), 0);
  return round;
}

// What each removable pair costs: the runs that use it parsed without it, its expansion
// replaced by a byte without a literal, which no run holds. False when every byte has a
// literal.
bool weigh_losses(const CodeTable& t, const SearchRuns& runs, SearchRound* round) {
  const auto no_literal = std::find(t.literal.begin(), t.literal.end(), -1);
  if (no_literal == t.literal.end()) return false;
  const std::string nowhere(1, static_cast<char>(no_literal - t.literal.begin()));
  const std::vector<int>& removable = round->candidates.removable;
  round->losses.resize(removable.size());
  in_parallel(removable.size(), t, [&](std::size_t k, CodeTable* scratch) {
    const int r = removable[k];
    std::string old = std::move(at(scratch->expansion, r));
    at(scratch->expansion, r) = nowhere;
    round->losses[k] = {change_with(runs, *scratch, at(round->users, r), nullptr), r};
    at(scratch->expansion, r) = std::move(old);
  });
  std::sort(round->losses.begin(), round->losses.end());
  return true;
}

// A pair of codes often met side by side, and what it saves as a code of its own.
struct Gain {
  long saved;
  int x, y;                       // its halves
  std::string joined;             // its expansion
  std::vector<std::size_t> runs;  // the runs that hold it
};

// The `count` pairs met most often side by side that may become a code.
std::vector<Gain> candidate_gains(const CodeTable& t, const SearchRound& round, int count) {
  std::vector<Gain> gains;
  for (const auto& [met, key] : round.candidates.wanted) {
    if (static_cast<int>(gains.size()) == count || met < 2) break;
    const int x = static_cast<int>(key >> 16);
    const int y = static_cast<int>(key & 0xFFFF);
    if (pair_depth(round.candidates.pending, x, y) > PENDING_LIMIT) continue;
    std::string joined = at(t.expansion, x) + at(t.expansion, y);
    if (round.expansions.count(joined) != 0) continue;
    gains.push_back({0, x, y, std::move(joined), {}});
  }
  return gains;
}

// The codes a run saves with a new code `joined` among those of `parser`. The run is parsed
// again only around the places that hold it, from the last code of `starts` (where each code
// of its parse begins, and its end) that begins well before each to the first that begins
// well after it, the codes between kept: never more codes saved than a parse of the whole
// run finds, and almost always as many.
long local_saving(const std::vector<std::uint8_t>& run, const std::vector<std::size_t>& starts,
                  const std::string& joined, const CodeParser& parser) {
  const std::size_t codes = starts.size() - 1;
  long saved = 0;
  std::size_t first = 0;  // window of codes [first, last)
  std::size_t last = 0;
  auto close = [&] {
    if (last == first) return;
    const std::size_t from = starts[first];
    const std::size_t to = starts[last];
    saved +=
        static_cast<long>(last - first) - parser.count(run.data() + from, to - from, last == codes);
  };
  for (auto found = find_text(run.begin(), run.end(), joined); found != run.end();
       found = find_text(found + 1, run.end(), joined)) {
    const auto p = static_cast<std::size_t>(found - run.begin());
    const std::size_t lo = p > LOCAL_MARGIN ? p - LOCAL_MARGIN : 0;
    const std::size_t hi = std::min(run.size(), p + joined.size() + LOCAL_MARGIN);
    // The last code that begins at or before lo, the first that begins at or after hi.
    const auto a = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), lo) -
                                            starts.begin() - 1);
    const auto b = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), hi) -
                                            starts.begin());
    if (a <= last && last > first) {
      last = std::max(last, std::min(b, codes));
    } else {
      close();
      first = a;
      last = std::min(b, codes);
    }
  }
  close();
  return saved;
}

// What each gain saves, on the runs that hold it; those that save nothing are dropped, the
// rest sorted by falling saving. An exchange is still weighed on whole runs before it is kept.
void weigh_gains(const CodeTable& t, const SearchRuns& runs, std::vector<Gain>* gains) {
  std::vector<std::vector<std::size_t>> code_starts(runs.segments.size());
  for (std::size_t s = 0; s < runs.segments.size(); ++s) {
    std::size_t offset = 0;
    code_starts[s].push_back(0);
    for (std::uint16_t c : runs.parses[s]) {
      offset = std::min(runs.segments[s].size(), offset + t.expansion[c].size());
      code_starts[s].push_back(offset);
    }
  }
  in_parallel(gains->size(), t, [&](std::size_t k, CodeTable* scratch) {
    Gain& g = (*gains)[k];
    for (std::size_t s = 0; s < runs.segments.size(); ++s) {
      if (holds(runs, s, g.joined)) g.runs.push_back(s);
    }
    scratch->expansion.push_back(g.joined);
    const CodeParser parser(*scratch);
    for (std::size_t s : g.runs) {
      g.saved += local_saving(runs.segments[s], code_starts[s], g.joined, parser);
    }
    scratch->expansion.pop_back();
  });
  gains->erase(
      std::remove_if(gains->begin(), gains->end(), [](const Gain& g) { return g.saved <= 0; }),
      gains->end());
  std::stable_sort(gains->begin(), gains->end(),
                   [](const Gain& a, const Gain& b) { return a.saved > b.saved; });
}

// A code that takes a given pair as a half, split another way.
struct Move {
  int parent;
  int left, right;          // its new halves
  int old_left, old_right;  // its halves before
};

// The moves that free pair r of its parents for gain g; false when one of them cannot move.
bool parent_moves(const CodeTable& t, const SearchRound& round, const Gain& g, int r,
                  std::vector<Move>* moves) {
  for (int parent : at(round.parent_list, r)) {
    int u = 0;
    int v = 0;
    if (at(round.fixed, parent) || parent == g.x || parent == g.y ||
        !other_split(t, round, parent, r, &u, &v)) {
      return false;
    }
    moves->push_back({parent, u, v, at(t.pair_left, parent), at(t.pair_right, parent)});
  }
  return true;
}

void apply_moves(CodeTable* t, const std::vector<Move>& moves, bool undo) {
  for (const Move& m : moves) {
    at(t->pair_left, m.parent) = static_cast<std::uint16_t>(undo ? m.old_left : m.left);
    at(t->pair_right, m.parent) = static_cast<std::uint16_t>(undo ? m.old_right : m.right);
  }
}

// Records a kept exchange: gain g in slot r, which held `old`, its parents moved by `moves`;
// `runs_touched` are parsed again into `again`, and `depths` are the table's new nesting.
void keep_exchange(SearchRuns* runs, SearchRound* round, const Gain& g, int r, const Slot& old,
                   const std::vector<Move>& moves, const std::vector<std::size_t>& runs_touched,
                   std::vector<std::vector<std::uint16_t>>* again, std::vector<int>* depths) {
  // A run parsed again may now use codes it did not use before, which a later exchange
  // of this round may give away: it is among their users from now on.
  for (std::size_t k = 0; k < runs_touched.size(); ++k) {
    const std::size_t s = runs_touched[k];
    runs->parses[s] = std::move((*again)[k]);
    for (std::uint16_t c : runs->parses[s]) {
      std::vector<std::size_t>& u = round->users[c];
      if (u.empty() || u.back() != s) u.push_back(s);
    }
  }
  round->expansions.erase(old.expansion);
  round->expansions.insert(g.joined);
  round->code_of.erase(old.expansion);
  round->code_of.emplace(g.joined, r);
  for (const Move& m : moves) {
    at(round->fixed, m.parent) = 1;
    at(round->fixed, m.left) = 1;
    at(round->fixed, m.right) = 1;
    at(round->parent_list, m.left).push_back(m.parent);
    if (m.right != m.left) at(round->parent_list, m.right).push_back(m.parent);
  }
  at(round->parent_list, r).clear();
  at(round->parent_list, g.x).push_back(r);
  if (g.y != g.x) at(round->parent_list, g.y).push_back(r);
  round->candidates.pending = std::move(*depths);
  at(round->fixed, r) = 1;
  at(round->fixed, g.x) = 1;
  at(round->fixed, g.y) = 1;
}

// Gives slot r to gain g, its parents split another way first, and keeps the exchange when
// the runs it touches take fewer codes and no code nests deeper than the search's limit.
bool try_exchange(CodeTable* t, SearchRuns* runs, SearchRound* round, const Gain& g, int r) {
  std::vector<Move> moves;
  if (!parent_moves(*t, *round, g, r, &moves)) return false;
  apply_moves(t, moves, false);
  std::vector<std::size_t> touched = at(round->users, r);
  touched.insert(touched.end(), g.runs.begin(), g.runs.end());
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  Slot old = exchange_slot(
      t, r, {static_cast<std::uint16_t>(g.x), static_cast<std::uint16_t>(g.y), g.joined});
  // The new splits may nest deeper.
  std::vector<int> depths = nesting_depths(*t);
  const bool too_deep = *std::max_element(depths.begin(), depths.end()) > PENDING_LIMIT;
  std::vector<std::vector<std::uint16_t>> again;
  const long change = too_deep ? 1 : change_with(*runs, *t, touched, &again);
  if (change < 0) {
    keep_exchange(runs, round, g, r, old, moves, touched, &again, &depths);
    return true;
  }
  exchange_slot(t, r, std::move(old));
  apply_moves(t, moves, true);
  return false;
}

// Gives the slots that cost least to the gains that save most, each exchange weighed exactly;
// returns how many it keeps.
int make_exchanges(CodeTable* t, SearchRuns* runs, SearchRound* round,
                   const std::vector<Gain>& gains) {
  const std::vector<std::pair<long, int>>& losses = round->losses;
  const std::vector<int>& parents = round->candidates.parents;
  std::size_t next_loss = 0;
  int kept = 0;
  for (const Gain& g : gains) {
    while (next_loss < losses.size() && at(round->fixed, losses[next_loss].second)) ++next_loss;
    if (next_loss == losses.size()) break;
    if (g.saved <= losses[next_loss].first) break;
    if (new_this_round(*t, round->fixed, parents, g.x) ||
        new_this_round(*t, round->fixed, parents, g.y)) {
      continue;
    }
    if (round->expansions.count(g.joined) != 0) continue;
    // The slot to give away: the cheapest removable code that is neither half.
    std::size_t pick = next_loss;
    while (pick < losses.size() && (at(round->fixed, losses[pick].second) ||
                                    losses[pick].second == g.x || losses[pick].second == g.y)) {
      ++pick;
    }
    if (pick == losses.size() || g.saved <= losses[pick].first) continue;
    if (try_exchange(t, runs, round, g, losses[pick].second)) ++kept;
  }
  return kept;
}

}  // namespace

void search_code_table(CodeTable* t, const std::vector<std::vector<std::uint8_t>>& segments,
                       int rounds, int candidates_per_round) {
  SearchRuns runs = index_runs(*t, segments);
  for (int r = 0; r < rounds; ++r) {
    SearchRound round = start_round(*t, runs);
    if (!weigh_losses(*t, runs, &round)) break;
    std::vector<Gain> gains = candidate_gains(*t, round, candidates_per_round);
    weigh_gains(*t, runs, &gains);
    if (make_exchanges(t, &runs, &round, gains) == 0) break;
  }
}

}  // namespace lexigard
