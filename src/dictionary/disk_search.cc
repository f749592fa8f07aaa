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
  const unsigned pair = decode_be16(block + BLOCK_HEADER + (bit >> 3));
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
// word's first two bytes set when both are small letters, else its first byte.
inline int block_for(const char* word, std::uint64_t word_prefix, const Dictionary* d) {
  const unsigned first = static_cast<unsigned char>(word[0]) - 'a';
  const unsigned second = static_cast<unsigned char>(word[1]) - 'a';
  const KeyRange range = first < 26 && second < 26
                             ? d->letter_pair_range[26 * first + second]
                             : d->key_range[static_cast<unsigned char>(word[0])];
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
  const std::uint64_t* leaders = d->checkpoint_leaders[static_cast<std::size_t>(k)].data();
  int groups = 0;
  for (int g = 0; g < GROUPS; ++g) groups += leaders[g] < word_prefix ? 1 : 0;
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

// A flat block's decoded bytes from the header of the entry being read on: each code's bytes
// are copied in whole behind what the window holds, and the code's NULs, taken from code_nuls
// rather than read back from the bytes just stored, tell which entries end in it. An entry has
// at most ENTRY_BYTES_MAX bytes, so a code is taken with fewer than ENTRY_BYTES_MAX bytes in the
// window from the entry being read on.
using Window = std::array<std::uint8_t, WINDOW_BYTES>;

// Copies the bytes of `code`, processed up to `length`, into the window behind its `*end`
// bytes, moving what is left from the entry being read at `*entry` on to the front first when
// the code might not fit; where they begin in the window.
[[gnu::always_inline]] inline int take_code(Window* window, int* entry, int* end,
                                            const Dictionary* d, std::uint16_t code, int length) {
  if (*end + FLAT_CODE_BYTES + 1 > WINDOW_BYTES) [[unlikely]] {
    std::memmove(window->data(), window->data() + *entry, static_cast<std::size_t>(*end - *entry));
    *end -= *entry;
    *entry = 0;
  }
  std::memcpy(window->data() + *end,
              &d->code_bytes[static_cast<std::size_t>(code) * FLAT_CODE_BYTES], FLAT_CODE_BYTES);
  const int begin = *end;
  *end += length;
  return begin;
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

// The search of a flat block: code by code from where the checkpoints let it start, comparing
// each entry as the code that holds its NUL arrives, until an entry sorts at or after the word
// or the block's complete entries run out. The code reader is then left behind the code that
// holds the NUL of the entry the search ends at, or where a search to the end leaves it.
int search_flat_block(const char* word, std::uint64_t word_prefix, WordHash hash, Dictionary* d,
                      int k) {
  const BlockIndex& index = d->block_index[static_cast<std::size_t>(k)];
  const auto* w = reinterpret_cast<const unsigned char*>(word);
  // The codes are read from the image, which the copy in `block` equals, so that no read waits
  // for the copy.
  const std::uint8_t* image = d->disk_image + static_cast<std::ptrdiff_t>(k) * BLOCK_SIZE;
  Standing standing{-1, 0, false};
  const Start from = start_of_search(word, word_prefix, d, k, &standing);
  const int entry_end = index.entry_end;
  const int cut_code = index.cut_code;
  int decoded = from.decoded;  // decoded bytes ahead of the entry being read
  if (decoded < entry_end) {
    Window window;
    int entry = 0;  // the header of the entry being read, in the window
    int end = 0;    // bytes copied into the window
    // The code that holds the first header, whole: the bytes before the header are read past.
    int j = from.code;
    std::uint16_t code = code_at(image, j);
    int length = j == cut_code ? index.cut_keep : d->code_length[code];
    int begin = take_code(&window, &entry, &end, d, code, length);
    entry = from.skip;
    // The code's NULs among its processed bytes behind the header; a NUL that is the header of
    // the entry being read ends nothing.
    std::uint64_t nuls = d->code_nuls[code] & ((std::uint64_t{2} << (length - 1)) - 1) &
                         (~std::uint64_t{1} << from.skip);
    for (;;) {
      while (nuls != 0) {
        const int nul = begin + std::countr_zero(nuls);
        const int verdict = compare_entry(window.data() + entry, w, hash, d, &standing);
        if (verdict >= 0) {
          set_reader(d, j + 1);
          return verdict;
        }
        decoded += nul + 1 - entry;
        if (decoded >= entry_end) {
          set_reader(d, index.codes_read);
          return standing.other_case_seen ? 1 : 0;
        }
        // The next entry begins behind this NUL, and a NUL there is its header.
        entry = nul + 1;
        nuls &= ~(std::uint64_t{3} << (nul - begin));
      }
      ++j;
      code = code_at(image, j);
      length = d->code_length[code];
      nuls = d->code_nuls[code];
      if (j == cut_code) [[unlikely]] {
        length = index.cut_keep;
        nuls &= (std::uint64_t{1} << length) - 1;
      }
      begin = take_code(&window, &entry, &end, d, code, length);
      nuls &= ~std::uint64_t{entry == begin};
    }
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
