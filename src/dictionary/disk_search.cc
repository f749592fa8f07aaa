// Searches the compressed word list (disk.tab) for a word. Decodes the blocks that
// src/builder/packing.cc lays out.
//
// The block is chosen by the keys and copied into `block` as the format says. A block whose
// entries all come from flat codes (block_index.cc) is then read code by code: each code's bytes
// are copied whole into a small window, and an entry's suffix is compared with the word only
// where its prefix says it can differ. Every other block is searched byte by byte
// (disk_search_reference.cc). Both give the same answer and the same found_case.
//
// The 10-bit code stream is read in five places:
// - read_code (disk_search_reference.cc) is the reference: the bytewise search takes one code
//   at a time through the record's code reader, exactly as the format reads.
// - code_at (here) is the fast path's reading, code j of the block in one step, and read_codes
//   (disk_search_internal.h) takes all of a block's codes at once for index_block. The
//   FastSearch tests (tests/dictionary/disk_search_differential_test.cc) and the search fuzz
//   target (fuzz/search_fuzz.cc, replayed in CTest as fuzz_replay_search) prove the fast search
//   equal to the reference: the same answer, found_case, cache and code reader, on the bundled
//   dictionary, on hand-made odd blocks and on random bytes.
// - CodeStream, in the builder's format check (src/builder/format_check.cc), and the plain
//   reading of the search fuzz target (fuzz/search_reference.cc) take the stream bit by bit
//   and share no code with the searches, on purpose: the format check holds the writer to the
//   format rather than to this reader, and the fuzz target checks both searches against a
//   reading written apart from them.
#include <bit>
#include <cstring>

#include "dictionary/byte_order.h"
#include "dictionary/disk_search_internal.h"
#include "dictionary/hashed_lookups.h"

namespace lexigard {
namespace {

// Longest entry in decoded bytes: header, at most 41 characters, NUL.
constexpr int ENTRY_BYTES_MAX = 1 + MAX_TEXT + 1;
// The window holds one entry and the code being copied in, with room to spare.
constexpr int WINDOW_BYTES = 2 * ENTRY_BYTES_MAX + 2 * FLAT_CODE_BYTES;

// Code j of a block's stream; bytes past the block read as 0.
inline std::uint16_t code_at(const std::uint8_t* block, int j) {
  if (j >= MAX_CODES) return 0;
  const int bit = j * CODE_BITS;
  const int at = BLOCK_HEADER + (bit >> 3);
  const unsigned pair = (static_cast<unsigned>(block[at]) << 8) | block[at + 1];
  return static_cast<std::uint16_t>((pair >> (6 - (bit & 7))) & 0x3FF);
}

// A text against the word, given both texts' text_prefix: the sign of (text - word) and the
// number of leading characters they share before the word's NUL.
inline int order_by_prefix(std::uint64_t text_prefix, const char* text, std::uint64_t word_prefix,
                           const char* word, int* shared) {
  const std::uint64_t differ = text_prefix ^ word_prefix;
  if (differ != 0) {
    // The first byte that differs lies within the first 8, and neither text ends before it.
    *shared = std::countl_zero(differ) / 8;
    return text_prefix < word_prefix ? -1 : 1;
  }
  if ((text_prefix & 0xFF) == 0) {
    // Both end within their first 8 bytes, at the same place: the texts are equal.
    int i = 0;
    while (word[i] != 0) ++i;
    *shared = i;
    return 0;
  }
  int i = 8;
  while (word[i] != 0 && text[i] == word[i]) ++i;
  *shared = i;
  return static_cast<unsigned char>(text[i]) - static_cast<unsigned char>(word[i]);
}

// choose_block, comparing the keys' first 8 bytes as numbers, between the bounds that the
// word's first byte sets.
inline int block_for(const char* word, std::uint64_t word_prefix, const Dictionary* d) {
  const KeyRange range = d->key_range[static_cast<unsigned char>(word[0])];
  int lo = range.lo;
  int hi = range.hi;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    const std::uint64_t key_prefix = d->key_prefix[static_cast<std::size_t>(mid)];
    bool after = key_prefix > word_prefix;
    if (key_prefix == word_prefix) [[unlikely]] {
      int shared = 0;
      after = order_by_prefix(key_prefix, d->keys[static_cast<std::size_t>(mid)], word_prefix, word,
                              &shared) > 0;
    }
    // Key mid sorting after the word puts the word's block below mid; otherwise block mid or a
    // later one. The bounds move by masks: which way the search goes is not predictable.
    const int keep_lo = -static_cast<int>(after);
    hi = (mid & keep_lo) | (hi & ~keep_lo);
    lo = (lo & keep_lo) | (mid & ~keep_lo);
  }
  return lo;
}

// Leaves the code reader where the bytewise search leaves it after reading `codes` codes.
void set_reader(Dictionary* d, int codes) {
  const int bits = codes * CODE_BITS;
  const int byte_pos = BLOCK_HEADER + (bits + 7) / 8;
  const int spare = (8 - bits % 8) % 8;
  const unsigned last =
      byte_pos - 1 < BLOCK_SIZE ? d->block[static_cast<std::size_t>(byte_pos - 1)] : 0u;
  d->byte_pos = static_cast<std::uint16_t>(byte_pos);
  d->bit_count = static_cast<std::int16_t>(spare);
  d->bit_store = static_cast<std::uint8_t>(last & ((1u << spare) - 1));
}

// Where a search of a flat block begins: a code, the bytes of it already behind, and the
// decoded bytes before the next entry.
struct Start {
  int code;
  int skip;
  int decoded;
};

// The index of the code whose bytes hold decoded byte `position` (counted from 1).
int code_holding(const Dictionary* d, const BlockIndex& index, Start from, int position) {
  int j = from.code;
  int before = from.decoded - from.skip;  // decoded bytes ahead of code j
  for (;; ++j) {
    before += j == index.cut_code ? index.cut_keep : d->code_length[code_at(d->block.data(), j)];
    if (before >= position) return j;
  }
}

// How the search stands against the word: `order` is the sign of (text before - word) and
// `match` the number of leading characters the two share; other_case_seen is set once an entry
// has held the word's text in another case class.
struct Standing {
  int order;
  int match;
  bool other_case_seen;
};

// The number of block k's checkpoints whose entry's first 8 bytes sort before the word's. The
// entries ascend, so the entry before the last of them sorts before the word, and so does every
// entry before it. A checkpoint whose 8 bytes equal the word's is passed over, as its text is
// not kept: the search then starts at an earlier one. The count is taken in two rounds of
// independent loads, the last prefix of each group and then the group where the count ends,
// rather than in a chain of dependent ones; unused places hold the largest prefix.
[[gnu::always_inline]] inline int checkpoints_before(const Dictionary* d, int k,
                                                     std::uint64_t word_prefix) {
  const int count = d->block_index[static_cast<std::size_t>(k)].checkpoint_count;
  if (count == 0) return 0;
  const std::uint64_t* prefixes = d->checkpoint_prefix[static_cast<std::size_t>(k)].data();
  constexpr int GROUPS = CHECKPOINTS_PER_BLOCK / CHECKPOINT_GROUP;
  int groups = 0;
  for (int g = 1; g <= GROUPS; ++g) {
    groups += prefixes[g * CHECKPOINT_GROUP - 1] < word_prefix ? 1 : 0;
  }
  int before = groups * CHECKPOINT_GROUP;
  if (groups < GROUPS) {
    const std::uint64_t* group = prefixes + before;
    __builtin_prefetch(
        &d->checkpoints[static_cast<std::size_t>(k)][static_cast<std::size_t>(before)]);
    for (int i = 0; i < CHECKPOINT_GROUP - 1; ++i) before += group[i] < word_prefix ? 1 : 0;
  }
  return before;
}

// Where the search of block k begins: behind the last checkpoint that sorts before the word, or
// at the first entry, which is front-coded against the key and always compared. Sets order and
// match of *standing for the text before that place.
[[gnu::always_inline]] inline Start start_of_search(const char* word, std::uint64_t word_prefix,
                                                    const Dictionary* d, int k,
                                                    Standing* standing) {
  const int before = checkpoints_before(d, k, word_prefix);
  if (before == 0) {
    standing->order =
        order_by_prefix(d->key_prefix[static_cast<std::size_t>(k)],
                        d->keys[static_cast<std::size_t>(k)], word_prefix, word, &standing->match);
    return Start{0, 0, 0};
  }
  const auto at = static_cast<std::size_t>(before - 1);
  const Checkpoint& c = d->checkpoints[static_cast<std::size_t>(k)][at];
  // The first byte that differs lies within the first 8, and neither text ends before it.
  standing->order = -1;
  standing->match =
      std::countl_zero(d->checkpoint_prefix[static_cast<std::size_t>(k)][at] ^ word_prefix) / 8;
  return Start{c.place >> CHECKPOINT_SKIP_BITS, c.place & ((1 << CHECKPOINT_SKIP_BITS) - 1),
               c.decoded};
}

// A flat block's decoded bytes from the next entry's header on, and the code reader that copies
// them in. `nuls` has a bit for each NUL of the window, bit i for byte start + i: the NUL that
// ends an entry is found in the bits, taken from code_nuls as the codes are copied in, rather
// than by reading back bytes just stored. An entry has at most ENTRY_BYTES_MAX bytes, so a code
// is taken with fewer than ENTRY_BYTES_MAX bytes in the window from `start` on, and its bits
// reach no further than 128.
struct Window {
  std::array<std::uint8_t, WINDOW_BYTES> bytes;
  std::uint64_t nuls;       // window bytes start to start + 63
  std::uint64_t nuls_high;  // window bytes start + 64 to start + 127
  int start;                // the next entry's header in the window
  int end;                  // bytes copied into the window
  int last_taken;           // bytes the last code taken put into the window
  int code;                 // the next code of the stream to take
  int skip;                 // bytes of that code's expansion already behind
  int cut_code;             // the block's code cut short at byte_count, or -1
  int cut_keep;             // bytes of that code's expansion that are processed
};

// Copies the next code's bytes into the window, moving what is left of it to the front first
// when the code might not fit.
[[gnu::always_inline]] inline void take_code(Window* w, const Dictionary* d) {
  if (w->end + FLAT_CODE_BYTES + 1 > WINDOW_BYTES) {
    std::memmove(w->bytes.data(), w->bytes.data() + w->start,
                 static_cast<std::size_t>(w->end - w->start));
    w->end -= w->start;
    w->start = 0;
  }
  const std::uint16_t code = code_at(d->block.data(), w->code);
  const int length = w->code == w->cut_code ? w->cut_keep : d->code_length[code];
  std::memcpy(w->bytes.data() + w->end,
              &d->code_bytes[static_cast<std::size_t>(code) * FLAT_CODE_BYTES +
                             static_cast<std::size_t>(w->skip)],
              FLAT_CODE_BYTES);
  // The code's NULs among the bytes it puts in; at is below ENTRY_BYTES_MAX.
  const std::uint64_t code_nuls =
      (d->code_nuls[code] & ((std::uint64_t{1} << length) - 1)) >> w->skip;
  const int at = w->end - w->start;
  w->nuls |= code_nuls << at;
  w->nuls_high |= at == 0 ? 0 : code_nuls >> (64 - at);
  w->last_taken = length - w->skip;
  w->end += w->last_taken;
  w->skip = 0;
  ++w->code;
}

// Brings the next entry whole into the window; its length, header and suffix. Every entry
// before entry_end is complete. The header may be 0 as well.
[[gnu::always_inline]] inline int take_entry(Window* w, const Dictionary* d) {
  while (w->start == w->end) take_code(w, d);
  while ((w->nuls & ~std::uint64_t{1}) == 0) take_code(w, d);
  return std::countr_zero(w->nuls & ~std::uint64_t{1});
}

// Moves the window past the entry at its start, `consumed` bytes (2 to ENTRY_BYTES_MAX).
inline void drop_entry(Window* w, int consumed) {
  w->start += consumed;
  w->nuls = w->nuls >> consumed | w->nuls_high << (64 - consumed);
  w->nuls_high >>= consumed;
}

// Compares an entry with the word: the verdict when the search ends at it (1 or 0), else -1.
// The entry's text is the first `prefix` characters of the text before it and its suffix. An
// entry whose prefix exceeds `match` agrees with the text before up to and past the point where
// that text left the word, so it sorts on the same side of the word and needs no comparison.
[[gnu::always_inline]] inline int compare_entry(const std::uint8_t* entry, const unsigned char* w,
                                                WordHash hash, Dictionary* d, Standing* s) {
  const int prefix = entry[0] & MAX_PREFIX;
  if (prefix > s->match) {
    if (s->order > 0) return s->other_case_seen ? 1 : 0;  // only the key sorts after the word
    return -1;
  }
  // The text agrees with the word up to `prefix`; compare the rest.
  const unsigned char* suffix = entry + 1;
  int i = prefix;
  while (w[i] != 0 && *suffix == w[i]) {
    ++suffix;
    ++i;
  }
  s->match = i;
  s->order = *suffix - w[i];
  if (s->order > 0) return s->other_case_seen ? 1 : 0;
  if (s->order == 0) {
    const auto entry_case = static_cast<std::int16_t>((entry[0] & 0x60) >> 5);
    d->found_case = entry_case;
    if (entry_case == d->word_case) {
      store_word_cache(hash, d);
      return 1;
    }
    s->other_case_seen = true;
  }
  return -1;
}

// Leaves the code reader where the bytewise search leaves it when it ends at the entry whose
// NUL is decoded byte `nul`, `decoded` being the decoded bytes ahead of the window's start.
[[gnu::always_inline]] inline void end_at_entry(Dictionary* d, const BlockIndex& index, Start from,
                                                const Window& w, int decoded, int nul) {
  // The entry's NUL mostly lies in the last code taken: the window ends with its bytes.
  const int filled = decoded + (w.end - w.start);
  set_reader(d, (nul > filled - w.last_taken ? w.code - 1 : code_holding(d, index, from, nul)) + 1);
}

// The search of a flat block: entry by entry from where the checkpoints let it start, until an
// entry sorts at or after the word or the block's complete entries run out.
int search_flat_block(const char* word, std::uint64_t word_prefix, WordHash hash, Dictionary* d,
                      int k) {
  const BlockIndex& index = d->block_index[static_cast<std::size_t>(k)];
  const auto* w = reinterpret_cast<const unsigned char*>(word);
  Standing standing{-1, 0, false};
  const Start from = start_of_search(word, word_prefix, d, k, &standing);
  Window window;
  window.nuls = 0;
  window.nuls_high = 0;
  window.start = 0;
  window.end = 0;
  window.last_taken = 0;
  window.code = from.code;
  window.skip = from.skip;
  window.cut_code = index.cut_code;
  window.cut_keep = index.cut_keep;
  const int entry_end = index.entry_end;
  int decoded = from.decoded;
  while (decoded < entry_end) {
    const int consumed = take_entry(&window, d) + 1;
    const int verdict = compare_entry(window.bytes.data() + window.start, w, hash, d, &standing);
    if (verdict >= 0) {
      end_at_entry(d, index, from, window, decoded, decoded + consumed);
      return verdict;
    }
    drop_entry(&window, consumed);
    decoded += consumed;
  }
  set_reader(d, index.codes_read);
  return standing.other_case_seen ? 1 : 0;
}

}  // namespace

int search_disk_table(const char* word, Dictionary* dictionary) {
  WordHash hash{};
  hash_word(word, &hash.signature, &hash.position);
  return search_disk_table_hashed(word, hash, dictionary);
}

int search_disk_table_hashed(const char* word, WordHash hash, Dictionary* dictionary) {
  if (probe_word_cache(hash, dictionary) != 0) return 1;
  return search_blocks_hashed(word, hash, dictionary);
}

int search_blocks_hashed(const char* word, WordHash hash, Dictionary* dictionary) {
  Dictionary* d = dictionary;
  const std::uint64_t word_prefix = text_prefix(word);
  const int k = block_for(word, word_prefix, d);
  BlockIndex& index = d->block_index[static_cast<std::size_t>(k)];
  if (index.mode == BLOCK_UNEXAMINED) index_block(d, k);
  switch (index.mode) {
    case BLOCK_FLAT:
      fetch_block(d, k);
      return search_flat_block(word, word_prefix, hash, d, k);
    case BLOCK_KEY_TOO_LONG:
      // The bytewise search fetches the block and starts its reader before it gives up.
      fetch_block(d, k);
      set_reader(d, 0);
      return 0;
    default:
      return search_block_reference(word, d, k);
  }
}

}  // namespace lexigard
