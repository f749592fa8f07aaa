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
    d->letter_pair_range.fill(KeyRange{0, KEY_COUNT});
    return;
  }
  // The keys' leading bytes ascend with them. For leading bytes `value`, taken in ascending
  // order, *below counts on over the keys among 1 to 234 whose leading bytes are lower, so the
  // last of them is key *below (or none, and block 0); the keys with those very bytes follow.
  const auto bounds = [](int* below, int value, auto lead) {
    while (*below < KEY_COUNT - 1 && lead(*below + 1) < value) ++*below;
    int up_to = *below;
    while (up_to < KEY_COUNT - 1 && lead(up_to + 1) == value) ++up_to;
    return KeyRange{static_cast<std::uint8_t>(*below), static_cast<std::uint8_t>(up_to + 1)};
  };
  const auto text_of = [d](int key) {
    return reinterpret_cast<const unsigned char*>(d->keys[static_cast<std::size_t>(key)]);
  };
  const auto byte_of = [&](int key) { return static_cast<int>(text_of(key)[0]); };
  // The first two bytes, a NUL as 0 and nothing read behind it.
  const auto pair_of = [&](int key) {
    const unsigned char* text = text_of(key);
    return text[0] == 0 ? 0 : text[0] << 8 | text[1];
  };
  int below = 0;
  for (int c = 0; c < 256; ++c)
    d->key_range[static_cast<std::size_t>(c)] = bounds(&below, c, byte_of);
  below = 0;
  for (int first = 0; first < 26; ++first) {
    for (int second = 0; second < 26; ++second) {
      d->letter_pair_range[static_cast<std::size_t>(26 * first + second)] =
          bounds(&below, ('a' + first) << 8 | ('a' + second), pair_of);
    }
  }
}

// A block's decoded bytes as the bytewise search processes them, each code's flat bytes copied
// in whole (a code cut at byte_count is overwritten from there by the next), with ZERO_SLACK
// zeros behind. Decoded byte p of code j lies at place_of[p] + p as a Checkpoint's place holds
// it: place_of[p] is (j << CHECKPOINT_SKIP_BITS) - (decoded bytes ahead of code j), in 16 bits,
// and a code has fewer than 1 << CHECKPOINT_SKIP_BITS bytes.
struct DecodedBlock {
  std::array<std::uint8_t, DECODED_ROOM> bytes;
  std::array<std::uint16_t, DECODED_ROOM> place_of;
  int byte_count;  // the block's count of decoded bytes that carry entries
  int total;       // bytes decoded: byte_count, and the one further code read behind it
  int codes_read;  // codes the bytewise search reads to decode them
  int cut_code;    // the code cut short where byte_count is reached, or -1
  int cut_keep;    // bytes of that code's expansion that are processed
};

// Copies the flat bytes of `code`, code j of the stream, into the decoded bytes at `at`; its
// length, 0 when it is not flat.
[[gnu::always_inline]] inline int take_code(const Dictionary* d, std::uint16_t code, int j, int at,
                                            DecodedBlock* out) {
  std::memcpy(out->bytes.data() + at, &d->code_bytes[flat_at(code)], FLAT_CODE_BYTES);
  const auto base = static_cast<std::uint16_t>((j << CHECKPOINT_SKIP_BITS) - at);
  std::uint16_t* of = out->place_of.data() + at;
  for (int i = 0; i < FLAT_CODE_BYTES; ++i) of[i] = base;
  return static_cast<int>(d->code_length[code]);
}

// The Checkpoint place of decoded byte p: its code, and the bytes of that code before it.
inline std::uint16_t place_at(const DecodedBlock& b, int p) {
  return static_cast<std::uint16_t>(b.place_of[static_cast<std::size_t>(p)] + p);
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
  int code_begin = 0;
  for (;;) {
    const int length = take_code(d, codes[static_cast<std::size_t>(j)], j, total, out);
    if (length == 0) return false;
    code_begin = total;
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
    out->cut_keep = byte_count - code_begin;
    total = byte_count;
    if (j > MAX_CODES) return false;
    const int length = take_code(d, codes[static_cast<std::size_t>(j)], j, total, out);
    if (length == 0) return false;
    total += length;
    ++j;
  }
  // Zeros behind the last byte end the search for a NUL there.
  std::memset(out->bytes.data() + total, 0, ZERO_SLACK);
  out->byte_count = byte_count;
  out->total = total;
  out->codes_read = j;
  return true;
}

// The text of the entry before the next one, as a walk over the entries rebuilds it: `text`
// holds it with its NUL, stale bytes behind that no comparison reaches, and `front` is its
// text_prefix, kept up to date from the suffixes without reading `text`.
struct TextBefore {
  std::array<std::uint8_t, TEXT_ROOM> text;
  int length;
  std::uint64_t front;
};

// Whether the entry of `prefix` characters of the text before and then `suffix` sorts at or
// after the text before. The two agree up to the prefix; the byte behind it mostly orders them.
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
  // The text's first 8 bytes: those of the prefix from the text before, then the suffix's.
  const std::uint64_t suffix_front = text_prefix_of(suffix, suffix_length);
  const std::uint64_t kept = leading_bytes(prefix);
  before->front = (before->front & kept) | (prefix >= 8 ? 0 : suffix_front >> (8 * prefix));
  before->length = prefix + suffix_length;
}

// Every entry writes a checkpoint into the slot behind the last one kept, and the count moves
// past it when the entry ends at least `spacing` bytes behind that one. Checkpoint i (from 1)
// then lies at least i * spacing bytes in, within the block's at most byte_count +
// FLAT_CODE_BYTES decoded bytes; as spacing exceeds byte_count / CHECKPOINTS_PER_BLOCK and is
// at least MIN_SPACING, fewer than CHECKPOINTS_PER_BLOCK + FLAT_CODE_BYTES / MIN_SPACING + 1
// are found, and those past CHECKPOINTS_PER_BLOCK are dropped when they are kept.
constexpr int CHECKPOINT_ROOM = CHECKPOINTS_PER_BLOCK + FLAT_CODE_BYTES / MIN_SPACING + 2;

// What a walk over a flat block's entries finds.
struct EntryWalk {
  std::array<Checkpoint, CHECKPOINT_ROOM> places;     // behind the NUL of an entry
  std::array<std::uint64_t, CHECKPOINT_ROOM> fronts;  // text_prefix of that entry
  int checkpoint_count;                               // places found
  bool ascending;  // every entry sorts at or after the one before it
  int entry_end;   // decoded bytes up to the NUL of the last complete entry
  int codes_read;  // codes read by a search that reaches the end of the block
};

// Walks the entries of a decoded block from its key on, each ordered against the text before
// it, and finds its checkpoints. False when a prefix is longer than the text before it: the
// entry takes stale bytes, and the block is decoded byte by byte.
bool walk_entries(const Dictionary* d, int k, const DecodedBlock& b, EntryWalk* walk) {
  const char* key = d->keys[static_cast<std::size_t>(k)];
  TextBefore before{};
  before.length = static_cast<int>(std::strlen(key));
  std::memcpy(before.text.data(), key, static_cast<std::size_t>(before.length));
  before.front = d->key_prefix[static_cast<std::size_t>(k)];
  bool ascending = true;
  int codes_read = b.codes_read;
  int checkpoint_count = 0;
  const int spacing = std::max(b.byte_count / CHECKPOINTS_PER_BLOCK + 1, MIN_SPACING);
  int next_checkpoint = spacing;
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
      codes_read = (place_at(b, header + 1 + MAX_TEXT - prefix) >> CHECKPOINT_SKIP_BITS) + 1;
      break;
    }
    if (nul >= b.total) break;  // the block ends inside this entry
    if (prefix > before.length) return false;
    if (header != 0) ascending &= sorts_at_or_after(before, prefix, suffix, suffix_length);
    take_text(&before, prefix, suffix, suffix_length);
    header = nul + 1;
    // The code holding the NUL, and its bytes up to and with the NUL.
    walk->places[static_cast<std::size_t>(checkpoint_count)] = Checkpoint{
        static_cast<std::uint16_t>(header), static_cast<std::uint16_t>(place_at(b, nul) + 1)};
    walk->fronts[static_cast<std::size_t>(checkpoint_count)] = before.front;
    const bool kept_here = header >= next_checkpoint;
    checkpoint_count += kept_here;
    next_checkpoint = kept_here ? header + spacing : next_checkpoint;
  }
  walk->checkpoint_count = std::min(checkpoint_count, CHECKPOINTS_PER_BLOCK);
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
  auto& leaders = d->checkpoint_leaders[static_cast<std::size_t>(k)];
  for (std::size_t g = 0; g < leaders.size(); ++g) {
    leaders[g] = prefixes[(g + 1) * CHECKPOINT_GROUP - 1];
  }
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
