// Derives the tables that let a search skip most of a block: flat code bytes, the bounds of the
// block choice, and checkpoints.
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
  index.mode = BLOCK_BYTEWISE;
  index.checkpoint_count = 0;
  index.cut_code = -1;
  index.cut_keep = 0;
  index.entry_end = 0;
  index.codes_read = 0;

  const char* key = d->keys[static_cast<std::size_t>(k)];
  const std::size_t key_length = std::strlen(key);
  if (key_length > static_cast<std::size_t>(MAX_TEXT)) {
    index.mode = BLOCK_KEY_TOO_LONG;
    return;
  }
  const std::uint8_t* block = d->disk_image + static_cast<std::ptrdiff_t>(k) * BLOCK_SIZE;
  const int byte_count = static_cast<std::int16_t>(decode_be16(block));

  // The decoded bytes that the bytewise search processes, each code's flat expansion copied in
  // whole (a code cut at byte_count is overwritten from there by the next), and for each of them
  // where it lies, filled the same way: for decoded byte p of code j, (j << CHECKPOINT_SKIP_BITS)
  // - (decoded bytes ahead of code j), in 16 bits. Adding p gives code j and the bytes of it
  // before p, as a Checkpoint's place holds them (a code has fewer than 1 << CHECKPOINT_SKIP_BITS
  // bytes).
  std::array<std::uint16_t, MAX_CODES + 1> codes;
  read_codes(block, codes.data());
  std::array<std::uint8_t, DECODED_ROOM> bytes;
  std::array<std::uint16_t, DECODED_ROOM> place_of;
  const auto take = [&](int j, int at) {
    const std::uint16_t code = codes[static_cast<std::size_t>(j)];
    std::memcpy(bytes.data() + at, &d->code_bytes[flat_at(code)], FLAT_CODE_BYTES);
    const auto base = static_cast<std::uint16_t>((j << CHECKPOINT_SKIP_BITS) - at);
    std::uint16_t* of = place_of.data() + at;
    for (int i = 0; i < FLAT_CODE_BYTES; ++i) of[i] = base;
    return static_cast<int>(d->code_length[code]);
  };
  const auto place_at = [&](int p) {
    return static_cast<std::uint16_t>(place_of[static_cast<std::size_t>(p)] + p);
  };
  int total = 0;
  int j = 0;
  int code_begin = 0;
  // The codes up to the one that reaches byte_count; the first is read whatever byte_count is.
  for (;;) {
    const int length = take(j, total);
    if (length == 0) return;  // decoded byte by byte
    code_begin = total;
    total += length;
    ++j;
    if (total >= byte_count) break;
    // Past the stream's one further code the block decodes to more than its codes hold.
    if (j > MAX_CODES) return;
  }
  int cut_code = -1;
  int cut_keep = 0;
  if (byte_count > 0) {
    // The rest of the code that reaches byte_count is dropped, and one code more is read whole.
    cut_code = j - 1;
    cut_keep = byte_count - code_begin;
    total = byte_count;
    if (j > MAX_CODES) return;
    const int length = take(j, total);
    if (length == 0) return;
    total += length;
    ++j;
  }
  // Zeros behind the last byte end the search for a NUL there.
  std::memset(bytes.data() + total, 0, ZERO_SLACK);
  int codes_read = j;

  // The entries, each ordered against the text before it, which `text` holds with its NUL.
  // Behind that NUL lie stale bytes, but no comparison reaches past it. `front` is the
  // text_prefix of the same text, kept up to date from the suffixes without reading `text`.
  std::array<std::uint8_t, TEXT_ROOM> text{};
  std::memcpy(text.data(), key, key_length);
  int before_length = static_cast<int>(key_length);
  std::uint64_t front = d->key_prefix[static_cast<std::size_t>(k)];
  bool ascending = true;
  // Every entry writes a checkpoint into the slot behind the last one kept, and the count moves
  // past it when the entry ends at least `spacing` bytes behind that one. Checkpoint i (from 1)
  // then lies at least i * spacing bytes in, within the block's at most byte_count +
  // FLAT_CODE_BYTES decoded bytes; as spacing exceeds byte_count / CHECKPOINTS_PER_BLOCK and is
  // at least MIN_SPACING, fewer than CHECKPOINTS_PER_BLOCK + FLAT_CODE_BYTES / MIN_SPACING + 1
  // are found, and those past CHECKPOINTS_PER_BLOCK are dropped at the end.
  constexpr int CHECKPOINT_ROOM = CHECKPOINTS_PER_BLOCK + FLAT_CODE_BYTES / MIN_SPACING + 2;
  std::array<Checkpoint, CHECKPOINT_ROOM> places;
  std::array<std::uint64_t, CHECKPOINT_ROOM> fronts;
  int checkpoint_count = 0;
  const int spacing = std::max(byte_count / CHECKPOINTS_PER_BLOCK + 1, MIN_SPACING);
  int next_checkpoint = spacing;
  int header = 0;  // the next entry's header; behind it, the last complete entry ends
  while (header < total) {
    const int prefix = bytes[static_cast<std::size_t>(header)] & MAX_PREFIX;
    const std::uint8_t* suffix = bytes.data() + header + 1;
    // The entry's NUL, or the first zero behind the decoded bytes.
    const int nul = header + 1 + zero_byte_at(suffix);
    const int suffix_length = nul - header - 1;
    const int length = prefix + suffix_length;
    if (length > MAX_TEXT) {
      // The 42nd character ends the block; it lies before the NUL, or before the end of the
      // bytes if the block ends inside this entry.
      codes_read = (place_at(header + 1 + MAX_TEXT - prefix) >> CHECKPOINT_SKIP_BITS) + 1;
      break;
    }
    if (nul >= total) break;  // the block ends inside this entry
    // A prefix longer than the text before it takes stale bytes: decoded bytewise.
    if (prefix > before_length) return;
    if (header != 0) {
      // The two texts agree up to the prefix; the first byte behind it mostly orders them.
      const std::uint8_t now = suffix[0];
      const std::uint8_t was = text[static_cast<std::size_t>(prefix)];
      if (now != was) {
        ascending &= now > was;
      } else if (now != 0 && sorts_before(suffix + 1, text.data() + prefix + 1, suffix_length)) {
        ascending = false;
      }
    }
    copy_text(text.data() + prefix, suffix, suffix_length + 1);
    // The text's first 8 bytes: those of the prefix from the text before, then the suffix's.
    const std::uint64_t suffix_front = text_prefix_of(suffix, suffix_length);
    const std::uint64_t kept = leading_bytes(prefix);
    front = (front & kept) | (prefix >= 8 ? 0 : suffix_front >> (8 * prefix));
    before_length = length;
    header = nul + 1;

    // The code holding the NUL, and its bytes up to and with the NUL.
    places[static_cast<std::size_t>(checkpoint_count)] = Checkpoint{
        static_cast<std::uint16_t>(header), static_cast<std::uint16_t>(place_at(nul) + 1)};
    fronts[static_cast<std::size_t>(checkpoint_count)] = front;
    const bool kept_here = header >= next_checkpoint;
    checkpoint_count += kept_here;
    next_checkpoint = kept_here ? header + spacing : next_checkpoint;
  }
  const int entry_end = header;
  checkpoint_count = std::min(checkpoint_count, CHECKPOINTS_PER_BLOCK);
  auto& prefixes = d->checkpoint_prefix[static_cast<std::size_t>(k)];
  std::copy_n(places.begin(), checkpoint_count,
              d->checkpoints[static_cast<std::size_t>(k)].begin());
  std::copy_n(fronts.begin(), checkpoint_count, prefixes.begin());
  // The places behind the last checkpoint sort after every word.
  std::fill(prefixes.begin() + checkpoint_count, prefixes.end(), ~std::uint64_t{0});

  index.mode = BLOCK_FLAT;
  index.checkpoint_count = static_cast<std::uint8_t>(ascending ? checkpoint_count : 0);
  index.cut_code = static_cast<std::int16_t>(cut_code);
  index.cut_keep = static_cast<std::uint16_t>(cut_keep);
  index.entry_end = static_cast<std::uint16_t>(entry_end);
  index.codes_read = static_cast<std::uint16_t>(codes_read);
}

}  // namespace lexigard
