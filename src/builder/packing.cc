// Front coding and packing: the entries of a list laid into blocks, with their keys. The blocks
// are read by src/dictionary/disk_search.cc and block_index.cc (the layout: dictionary/format.h).
#include "builder/packing.h"

#include <algorithm>

#include "builder/prefix_choice.h"
#include "dictionary/dictionary.h"

namespace lexigard {

bool codable_text(const CodeTable& table, const std::string& text) {
  return literal_reach(table, text) <= static_cast<std::size_t>(MAX_PREFIX);
}

void front_code(const std::string& before, const Entry& e, std::size_t limit,
                const std::array<int, 256>& literal, std::vector<std::uint8_t>* out) {
  std::size_t prefix = 0;
  const std::size_t most =
      std::min({before.size(), e.text.size(), limit, static_cast<std::size_t>(MAX_PREFIX)});
  while (prefix < most && before[prefix] == e.text[prefix]) ++prefix;
  out->push_back(header_byte(static_cast<int>(prefix), e.case_class, literal));
  out->insert(out->end(), e.text.begin() + static_cast<std::ptrdiff_t>(prefix), e.text.end());
  out->push_back(0);
}

std::size_t common_prefix(const std::string& a, const std::string& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

std::vector<std::string> padding_keys(int count) {
  std::vector<std::string> keys;
  for (int b = '{'; b <= 0xFF && static_cast<int>(keys.size()) < count; ++b) {
    keys.emplace_back(1, static_cast<char>(b));
  }
  for (int b = 1; b <= 0xFF && static_cast<int>(keys.size()) < count; ++b) {
    if (b == CARRIAGE_RETURN || b == END_OF_TEXT) continue;
    keys.push_back(std::string(1, '\xFF') + static_cast<char>(b));
  }
  return keys;
}

namespace {

// Packs a list of entries into blocks, each filled as far as `code_limit` codes allow.
class Packer {
 public:
  // `prefixes` holds the prefix length of each entry against the one before it.
  Packer(const CodeTable& table, const std::vector<Entry>& entries,
         const std::vector<int>& prefixes)
      : table_(table), parser_(table), entries_(entries) {
    tails_.resize(entries.size());
    reach_.resize(entries.size());
    needs_key_.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      reach_[i] = literal_reach(table, entries[i].text);
      if (i == 0) continue;
      front_code(entries[i - 1].text, entries[i], static_cast<std::size_t>(prefixes[i]),
                 table.literal, &tails_[i]);
      // The prefix (the header's bits 4 to 0) does not carry all characters without a literal.
      needs_key_[i] = (tails_[i][0] & MAX_PREFIX) < static_cast<int>(reach_[i]);
    }
  }

  // `key_cap` bounds the length of a key beyond the shortest that separates its block.
  Packing pack(int key_cap, int code_limit) {
    Packing p;
    const int n = static_cast<int>(entries_.size());
    int next = 0;
    for (int k = 0; k < KEY_COUNT && next < n; ++k) {
      Block b;
      b.first = next;
      const Entry& first = entries_[static_cast<std::size_t>(next)];
      // The key lies between the block before and the first entry: a prefix of the first
      // entry at least one character longer than it shares with the last entry before it.
      const std::size_t shortest =
          k > 0 ? common_prefix(entries_[static_cast<std::size_t>(next - 1)].text, first.text) + 1
                : 0;
      std::size_t length = shortest;
      if (length <= static_cast<std::size_t>(MAX_PREFIX)) {
        length = std::max(length, std::min({first.text.size(), static_cast<std::size_t>(key_cap),
                                            static_cast<std::size_t>(MAX_PREFIX)}));
      }
      // Characters without a literal come from the key.
      length = std::max(length, reach_[static_cast<std::size_t>(next)]);
      // The first entry's header must have a literal: the longest prefix whose header has one.
      // The key need not be longer than the prefix taken from it, nor shorter than `shortest`.
      std::size_t prefix = std::min(length, static_cast<std::size_t>(MAX_PREFIX));
      auto header_literal = [&](std::size_t p) {
        return table_.literal[header_byte(static_cast<int>(p), first.case_class, table_.literal)];
      };
      while (prefix > 0 && header_literal(prefix) < 0) --prefix;
      b.key = first.text.substr(0, std::max(shortest, prefix));
      front_code(b.key, first, prefix, table_.literal, &b.bytes);
      parser_.reset();
      parser_.append(b.bytes.data(), b.bytes.size());
      int i = next + 1;
      // A text in several classes stays in one block: no key could fall between its entries.
      for (; i < n && entries_[static_cast<std::size_t>(i)].text == first.text; ++i) add(&b, i);
      // A text the table cannot code at all ends the packing: the rest stays out.
      if (parser_.cost() > MAX_CODES) break;
      for (; i < n; ++i) {
        // An entry that would carry a character without a literal begins the next block.
        if (needs_key_[static_cast<std::size_t>(i)]) break;
        int j = i;
        const std::size_t before = b.bytes.size();
        while (j < n && entries_[static_cast<std::size_t>(j)].text ==
                            entries_[static_cast<std::size_t>(i)].text)
          add(&b, j++);
        if (parser_.cost() > code_limit || static_cast<int>(b.bytes.size()) > MAX_BYTE_COUNT) {
          b.bytes.resize(before);
          break;
        }
        i = j - 1;
      }
      b.end = i;
      next = i;
      p.key_bytes += static_cast<int>(b.key.size()) + 1;
      p.blocks.push_back(std::move(b));
    }
    p.placed = next;
    for (const std::string& key : padding_keys(KEY_COUNT - static_cast<int>(p.blocks.size()))) {
      p.key_bytes += static_cast<int>(key.size()) + 1;
    }
    return p;
  }

 private:
  void add(Block* b, int i) {
    const auto& t = tails_[static_cast<std::size_t>(i)];
    b->bytes.insert(b->bytes.end(), t.begin(), t.end());
    parser_.append(t.data(), t.size());
  }

  const CodeTable& table_;
  CodeParser parser_;
  const std::vector<Entry>& entries_;
  std::vector<std::vector<std::uint8_t>> tails_;  // each entry front-coded against the one before
  std::vector<std::size_t> reach_;                // literal_reach of each entry's text
  // Whether an entry, front-coded against the one before, would carry a character without a
  // literal.
  std::vector<char> needs_key_;
};

}  // namespace

Packing best_packing(const CodeTable& table, const std::vector<Entry>& entries,
                     const std::vector<int>& prefixes, bool even_out, bool* fits) {
  Packer packer(table, entries, prefixes);
  const int n = static_cast<int>(entries.size());
  // Longer keys save suffix bytes of first entries but cost key text.
  int lo = 0;
  int hi = MAX_PREFIX;
  Packing best = packer.pack(hi, MAX_CODES);
  if (best.key_bytes > KEY_TEXT_SIZE) {
    Packing low = packer.pack(0, MAX_CODES);
    if (low.key_bytes > KEY_TEXT_SIZE) {
      *fits = false;
      return low;
    }
    best = low;
    while (hi - lo > 1) {
      const int mid = (lo + hi) / 2;
      Packing p = packer.pack(mid, MAX_CODES);
      if (p.key_bytes <= KEY_TEXT_SIZE) {
        lo = mid;
        best = std::move(p);
      } else {
        hi = mid;
      }
    }
  } else {
    lo = hi;
  }
  *fits = best.placed == n;
  if (!*fits || !even_out) return best;
  // Spread the entries over every block, for shorter decoding per search.
  int low_limit = 1;
  int high_limit = MAX_CODES;
  while (high_limit - low_limit > 1) {
    const int mid = (low_limit + high_limit) / 2;
    Packing p = packer.pack(lo, mid);
    if (p.placed == n && p.key_bytes <= KEY_TEXT_SIZE) {
      high_limit = mid;
      best = std::move(p);
    } else {
      low_limit = mid;
    }
  }
  return best;
}

}  // namespace lexigard
