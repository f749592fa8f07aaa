// Derives the tables that let a search skip most of a block: flat code bytes, the bounds of the
// block choice, and checkpoints.
//
// Reads the code table that src/builder/code_table.cc trains and the blocks that
// src/builder/packing.cc lays out.
//
// A block whose every entry comes from flat codes and is front-coded as the format says (each
// prefix no longer than the text before it) is searched by disk_search.cc from its flat codes;
// if its entries also ascend, the search starts at the last checkpoint whose entry's first 8
// bytes sort before the word's. Any other block, and one whose byte_count reaches past what its
// codes decode to, is searched byte by byte by disk_search_reference.cc. Examining a block
// replays the bytewise decoding exactly, so the entries it finds are the ones the bytewise
// search meets, whatever the block holds: it copies each code's flat bytes whole into one run,
// then walks that run from NUL to NUL.
#include <algorithm>
#include <cstring>

#include "dictionary/byte_order.h"
#include "dictionary/disk_search_internal.h"

namespace lexigard {
namespace {

// Where code x's bytes begin in code_bytes.
inline std::size_t flat_at(unsigned x) { return static_cast<std::size_t>(x) * FLAT_CODE_BYTES; }

enum FlatState : std::uint8_t { FLAT_UNKNOWN, FLAT_IN_PROGRESS, FLAT_DONE };

struct Flattener {
  Dictionary* d;
  std::array<FlatState, CODE_COUNT> state;
};

// A code of n bytes never has more than n - 1 right halves waiting while it expands, so no flat
// code can overflow the pending stack of the bytewise expansion.
static_assert(FLAT_CODE_BYTES <= PENDING_LIMIT);

// Flattens code x, left half first. A code stays bytewise (length 0) when it is part of a
// cycle, names a half beyond the table or stands for more than FLAT_CODE_BYTES bytes.
void flatten(Flattener* f, std::uint16_t x) {
  Dictionary* d = f->d;
  if (f->state[x] == FLAT_DONE) return;
  if (f->state[x] == FLAT_IN_PROGRESS) return;  // a cycle: x keeps length 0
  f->state[x] = FLAT_IN_PROGRESS;
  d->code_length[x] = 0;
  const std::uint16_t left = d->pair_left[x];
  const std::uint16_t right = d->pair_right[x];
  if (right == LITERAL_MARK) {
    d->code_bytes[flat_at(x)] = static_cast<std::uint8_t>(left & 0xFF);
    d->code_length[x] = 1;
  } else if (left < CODE_COUNT && right < CODE_COUNT) {
    flatten(f, left);
    flatten(f, right);
    const int left_length = d->code_length[left];
    const int right_length = d->code_length[right];
    if (left_length != 0 && right_length != 0 && left_length + right_length <= FLAT_CODE_BYTES) {
      std::memcpy(&d->code_bytes[flat_at(x)], &d->code_bytes[flat_at(left)],
                  static_cast<std::size_t>(left_length));
      std::memcpy(&d->code_bytes[flat_at(x) + static_cast<std::size_t>(left_length)],
                  &d->code_bytes[flat_at(right)], static_cast<std::size_t>(right_length));
      d->code_length[x] = static_cast<std::uint8_t>(left_length + right_length);
    }
  }
  f->state[x] = FLAT_DONE;
}

// Bytes of zeros kept behind the decoded bytes, so that looking for a NUL needs no bounds test.
constexpr int ZERO_SLACK = 8;
// Room for a block's decoded bytes: every code read and the one further code at their longest,
// and what the 8-byte reads and the copy of a text may take behind them.
constexpr int DECODED_ROOM = (MAX_CODES + 1) * FLAT_CODE_BYTES + 64;
// Fewest decoded bytes between two checkpoints.
constexpr int MIN_SPACING = 12;
static_assert(CHECKPOINTS_PER_BLOCK <= UINT8_MAX);  // BlockIndex::checkpoint_count
// Room for an entry's text and what copy_text and sorts_before touch behind it.
constexpr int TEXT_ROOM = MAX_PREFIX + 48 + 8;

// Copies n bytes (1 to ENTRY_CAPACITY) in at most two fixed-size moves.
// REQUIRES: 48 bytes readable at from and writable at to.
inline void copy_text(std::uint8_t* to, const std::uint8_t* from, int n) {
  std::memcpy(to, from, 16);
  if (n > 16) std::memcpy(to, from, 48);
}
static_assert(ENTRY_CAPACITY <= 48);

// A mask of the first n bytes (n from 0) of an 8-byte big-endian number.
inline std::uint64_t leading_bytes(int n) {
  return n >= 8 ? ~std::uint64_t{0} : ~(~std::uint64_t{0} >> (8 * n));
}

// Fills key_range. Where keys 1 to 234 ascend, a word beginning with byte c sorts after every key
// that begins with a lower byte and before every key that begins with a higher one, so the
// binary search need only look at the keys that begin with c: it ends in the same block.
void derive_key_ranges(Dictionary* d) {
  bool ascend = true;
  for (std::size_t k = 2; k < KEY_COUNT && ascend; ++k) {
    // The keys' first 8 bytes mostly order them (key_prefix is filled first).
    const std::uint64_t before = d->key_prefix[k - 1];
    const std::uint64_t after = d->key_prefix[k];
    ascend = before < after || (before == after && std::strcmp(d->keys[k - 1], d->keys[k]) <= 0);
  }
  if (!ascend) {
    d->key_range.fill(KeyRange{0, KEY_COUNT});
    return;
  }
  // below: the keys among 1 to 234 that begin with a byte below c, so the last of them is key
  // `below` (or none, and block 0).
  int below = 0;
  for (int c = 0; c < 256; ++c) {
    while (below < KEY_COUNT - 1 &&
           static_cast<unsigned char>(d->keys[static_cast<std::size_t>(below + 1)][0]) < c) {
      ++below;
    }
    int up_to = below;  // then the keys that begin with c
    while (up_to < KEY_COUNT - 1 &&
           static_cast<unsigned char>(d->keys[static_cast<std::size_t>(up_to + 1)][0]) == c) {
      ++up_to;
    }
    d->key_range[static_cast<std::size_t>(c)] =
        KeyRange{static_cast<std::uint8_t>(below), static_cast<std::uint8_t>(up_to + 1)};
  }
}

// A block's decoded bytes as the bytewise search processes them, each code's flat bytes copied
// in whole (a code cut at byte_count is overwritten from there by the next), with ZERO_SLACK
// zeros behind, and where each code read begins among them.
struct DecodedBlock {
  std::array<std::uint8_t, DECODED_ROOM> bytes;
  // begin[j]: the decoded bytes ahead of code j, for each code read, and behind them the total.
  // They ascend strictly, so decoded byte p lies in the last code whose beginning is not past p.
  std::array<std::uint16_t, MAX_CODES + 2> begin;
  int byte_count;  // the block's count of decoded bytes that carry entries
  int total;       // bytes decoded: byte_count, and the one further code read behind it
  int codes_read;  // codes the bytewise search reads to decode them
  int cut_code;    // the code cut short where byte_count is reached, or -1
  int cut_keep;    // bytes of that code's expansion that are processed
};
static_assert(DECODED_ROOM <= UINT16_MAX);  // DecodedBlock::begin

// Copies the flat bytes of `code`, code j of the stream, into the decoded bytes at `at`; its
// length, 0 when it is not flat.
[[gnu::always_inline]] inline int take_code(const Dictionary* d, std::uint16_t code, int j, int at,
                                            DecodedBlock* out) {
  std::memcpy(out->bytes.data() + at, &d->code_bytes[flat_at(code)], FLAT_CODE_BYTES);
  out->begin[static_cast<std::size_t>(j)] = static_cast<std::uint16_t>(at);
  return static_cast<int>(d->code_length[code]);
}

// The code that holds decoded byte p, looked for from code j on.
// REQUIRES: code j begins at or before p, and p lies before the block's total.
inline int code_holding(const DecodedBlock& b, int j, int p) {
  while (b.begin[static_cast<std::size_t>(j + 1)] <= p) ++j;
  return j;
}

// The Checkpoint place of decoded byte p in code j: the code, and its bytes before p.
inline std::uint16_t place_in(const DecodedBlock& b, int j, int p) {
  return static_cast<std::uint16_t>((j << CHECKPOINT_SKIP_BITS) + p -
                                    b.begin[static_cast<std::size_t>(j)]);
}

// Decodes a block from its flat codes as the bytewise search reads it: the codes up to the one
// that reaches byte_count (the first read whatever byte_count is), then one code more, read
// whole. False when a code it reads is not flat, or when the block decodes to more than its
// stream and the one further code hold: such a block is decoded byte by byte.
bool decode_flat_block(const Dictionary* d, const std::uint8_t* block, DecodedBlock* out) {
  std::array<std::uint16_t, MAX_CODES + 1> codes;
  read_codes(block, codes.data());
  const int byte_count = static_cast<std::int16_t>(decode_be16(block));
  int total = 0;
  int j = 0;
  for (;;) {
    const int length = take_code(d, codes[static_cast<std::size_t>(j)], j, total, out);
    if (length == 0) return false;
    total += length;
    ++j;
    if (total >= byte_count) break;
    if (j > MAX_CODES) return false;
  }
  out->cut_code = -1;
  out->cut_keep = 0;
  if (byte_count > 0) {
    // The rest of the code that reaches byte_count is dropped, and one code more is read whole.
    out->cut_code = j - 1;
    out->cut_keep = byte_count - out->begin[static_cast<std::size_t>(j - 1)];
    total = byte_count;
    if (j > MAX_CODES) return false;
    const int length = take_code(d, codes[static_cast<std::size_t>(j)], j, total, out);
    if (length == 0) return false;
    total += length;
    ++j;
  }
  // Zeros behind the last byte end the search for a NUL there.
  std::memset(out->bytes.data() + total, 0, ZERO_SLACK);
  out->begin[static_cast<std::size_t>(j)] = static_cast<std::uint16_t>(total);
  out->byte_count = byte_count;
  out->total = total;
  out->codes_read = j;
  return true;
}

// The text of the entry before the next one, as a walk over the entries rebuilds it: `text`
// holds it with its NUL and stale bytes behind that no comparison reaches.
struct TextBefore {
  std::array<std::uint8_t, TEXT_ROOM> text;
  int length;
};

// Whether the entry of `prefix` characters of the text before and then `suffix` sorts at or
// after the text before. The two agree up to the prefix; the byte behind it mostly orders them.
// Otherwise both go on up to the NUL of the shorter, which the comparison takes in and is
// decided by at the latest: the stale bytes behind the text before's NUL are not read.
[[gnu::always_inline]] inline bool sorts_at_or_after(const TextBefore& before, int prefix,
                                                     const std::uint8_t* suffix,
                                                     int suffix_length) {
  const std::uint8_t now = suffix[0];
  const std::uint8_t was = before.text[static_cast<std::size_t>(prefix)];
  if (now != was) return now > was;
  return now == 0 || !sorts_before(suffix + 1, before.text.data() + prefix + 1,
                                   std::min(suffix_length, before.length - prefix));
}

// Makes the entry of `prefix` characters of the text before and then `suffix` the text before.
[[gnu::always_inline]] inline void take_text(TextBefore* before, int prefix,
                                             const std::uint8_t* suffix, int suffix_length) {
  copy_text(before->text.data() + prefix, suffix, suffix_length + 1);
  before->length = prefix + suffix_length;
}

// The text_prefix of the text before: its first 8 bytes, 0 from its NUL on.
inline std::uint64_t front_of(const TextBefore& before) {
  return load_be64(before.text.data()) & leading_bytes(before.length);
}

// What a walk over a flat block's entries finds.
struct EntryWalk {
  std::array<Checkpoint, CHECKPOINTS_PER_BLOCK> places;     // behind the NUL of an entry
  std::array<std::uint64_t, CHECKPOINTS_PER_BLOCK> fronts;  // text_prefix of that entry
  int checkpoint_count;                                     // places kept
  bool ascending;  // every entry sorts at or after the one before it
  int entry_end;   // decoded bytes up to the NUL of the last complete entry
  int codes_read;  // codes read by a search that reaches the end of the block
};

// Walks the entries of a decoded block from its key on, each ordered against the text before
// it, and keeps its checkpoints: behind the first entry that ends at least `spacing` bytes in,
// then behind the first that ends `spacing` bytes behind the last one kept, up to
// CHECKPOINTS_PER_BLOCK of them. False when a prefix is longer than the text before it: the
// entry takes stale bytes, and the block is decoded byte by byte.
bool walk_entries(const Dictionary* d, int k, const DecodedBlock& b, EntryWalk* walk) {
  const char* key = d->keys[static_cast<std::size_t>(k)];
  TextBefore before{};
  before.length = static_cast<int>(std::strlen(key));
  std::memcpy(before.text.data(), key, static_cast<std::size_t>(before.length));
  bool ascending = true;
  int codes_read = b.codes_read;
  int checkpoint_count = 0;
  const int spacing = std::max(b.byte_count / CHECKPOINTS_PER_BLOCK + 1, MIN_SPACING);
  int next_checkpoint = spacing;
  int code = 0;    // the code that holds the NUL of the last checkpoint kept, or code 0
  int header = 0;  // the next entry's header; behind it, the last complete entry ends
  while (header < b.total) {
    const int prefix = b.bytes[static_cast<std::size_t>(header)] & MAX_PREFIX;
    const std::uint8_t* suffix = b.bytes.data() + header + 1;
    // The entry's NUL, or the first zero behind the decoded bytes.
    const int nul = header + 1 + zero_byte_at(suffix);
    const int suffix_length = nul - header - 1;
    if (prefix + suffix_length > MAX_TEXT) {
      // The 42nd character ends the block; it lies before the NUL, or before the end of the
      // bytes if the block ends inside this entry.
      codes_read = code_holding(b, code, header + 1 + MAX_TEXT - prefix) + 1;
      break;
    }
    if (nul >= b.total) break;  // the block ends inside this entry
    if (prefix > before.length) return false;
    if (header != 0) ascending &= sorts_at_or_after(before, prefix, suffix, suffix_length);
    take_text(&before, prefix, suffix, suffix_length);
    header = nul + 1;
    if (header >= next_checkpoint && checkpoint_count < CHECKPOINTS_PER_BLOCK) {
      // The code holding the NUL, and its bytes up to and with the NUL.
      code = code_holding(b, code, nul);
      walk->places[static_cast<std::size_t>(checkpoint_count)] =
          Checkpoint{static_cast<std::uint16_t>(header),
                     static_cast<std::uint16_t>(place_in(b, code, nul) + 1)};
      walk->fronts[static_cast<std::size_t>(checkpoint_count)] = front_of(before);
      ++checkpoint_count;
      next_checkpoint = header + spacing;
    }
  }
  walk->checkpoint_count = checkpoint_count;
  walk->ascending = ascending;
  walk->entry_end = header;
  walk->codes_read = codes_read;
  return true;
}

// Keeps the checkpoints a walk over block k found.
void keep_checkpoints(Dictionary* d, int k, const EntryWalk& walk) {
  auto& prefixes = d->checkpoint_prefix[static_cast<std::size_t>(k)];
  std::copy_n(walk.places.begin(), walk.checkpoint_count,
              d->checkpoints[static_cast<std::size_t>(k)].begin());
  std::copy_n(walk.fronts.begin(), walk.checkpoint_count, prefixes.begin());
  // The places behind the last checkpoint sort after every word.
  std::fill(prefixes.begin() + walk.checkpoint_count, prefixes.end(), ~std::uint64_t{0});
}

}  // namespace

std::uint64_t text_prefix(const char* text) {
  std::uint64_t prefix = 0;
  int i = 0;
  for (; i < 8 && text[i] != '\0'; ++i) {
    prefix = (prefix << 8) | static_cast<unsigned char>(text[i]);
  }
  // An empty text (an empty key) is 0; shifting by all 64 bits would be undefined.
  if (i == 0) return 0;
  return i == 8 ? prefix : prefix << (8 * (8 - i));
}

void derive_tables(Dictionary* d) {
  Flattener f;
  f.d = d;
  f.state.fill(FLAT_UNKNOWN);
  for (int x = 0; x < CODE_COUNT; ++x) flatten(&f, static_cast<std::uint16_t>(x));
  std::memset(&d->code_bytes[flat_at(CODE_COUNT)], 0, FLAT_CODE_BYTES);
  static_assert(FLAT_CODE_BYTES <= 32);  // code_nuls
  for (std::size_t x = 0; x < CODE_COUNT; ++x) {
    std::uint32_t nuls = 0;
    for (int i = 0; i < d->code_length[x]; ++i) {
      if (d->code_bytes[flat_at(static_cast<unsigned>(x)) + static_cast<std::size_t>(i)] == 0) {
        nuls |= std::uint32_t{1} << i;
      }
    }
    d->code_nuls[x] = nuls;
  }
  for (auto& index : d->block_index) index.mode = BLOCK_UNEXAMINED;
  for (int k = 0; k < KEY_COUNT; ++k) {
    d->key_prefix[static_cast<std::size_t>(k)] = text_prefix(d->keys[static_cast<std::size_t>(k)]);
  }
  derive_key_ranges(d);
}

void index_block(Dictionary* d, int k) {
  BlockIndex& index = d->block_index[static_cast<std::size_t>(k)];
  index = BlockIndex{BLOCK_BYTEWISE, 0, -1, 0, 0, 0};
  if (std::strlen(d->keys[static_cast<std::size_t>(k)]) > static_cast<std::size_t>(MAX_TEXT)) {
    index.mode = BLOCK_KEY_TOO_LONG;
    return;
  }
  DecodedBlock decoded;
  if (!decode_flat_block(d, d->disk_image + static_cast<std::ptrdiff_t>(k) * BLOCK_SIZE,
                         &decoded)) {
    return;  // decoded byte by byte
  }
  EntryWalk walk;
  if (!walk_entries(d, k, decoded, &walk)) return;
  keep_checkpoints(d, k, walk);
  index.mode = BLOCK_FLAT;
  index.checkpoint_count = static_cast<std::uint8_t>(walk.ascending ? walk.checkpoint_count : 0);
  index.cut_code = static_cast<std::int16_t>(decoded.cut_code);
  index.cut_keep = static_cast<std::uint16_t>(decoded.cut_keep);
  index.entry_end = static_cast<std::uint16_t>(walk.entry_end);
  index.codes_read = static_cast<std::uint16_t>(walk.codes_read);
}

}  // namespace lexigard
