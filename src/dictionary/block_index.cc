// Derives the tables that let a search skip most of a block: flat code bytes and checkpoints.
//
// A block whose every entry comes from flat codes and is front-coded as the format says (each
// prefix no longer than the text before it) is searched by disk_search.cc from its flat codes;
// if its entries also ascend, the search starts at the last checkpoint whose text sorts before
// the word. Any other block is searched byte by byte by disk_search_reference.cc. Examining a
// block replays the bytewise decoding exactly, so the entries it finds are the ones the bytewise
// search meets, whatever the block holds.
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

// Code j of a block's stream; bytes past the block read as 0.
std::uint16_t code_at(const std::uint8_t* block, int j) {
  if (j >= MAX_CODES) return 0;
  const int bit = j * CODE_BITS;
  const int at = BLOCK_HEADER + (bit >> 3);
  const unsigned pair = (static_cast<unsigned>(block[at]) << 8) | block[at + 1];
  return static_cast<std::uint16_t>((pair >> (6 - (bit & 7))) & 0x3FF);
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
  for (auto& index : d->block_index) index.mode = BLOCK_UNEXAMINED;
  for (int k = 0; k < KEY_COUNT; ++k) {
    d->key_prefix[static_cast<std::size_t>(k)] = text_prefix(d->keys[static_cast<std::size_t>(k)]);
  }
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
  const auto byte_count = static_cast<std::int16_t>(decode_be16(block));
  auto& checkpoints = d->checkpoints[static_cast<std::size_t>(k)];
  auto& texts = d->checkpoint_text[static_cast<std::size_t>(k)];

  // The entry buffer as the bytewise search keeps it, and the length of the text before the
  // entry being rebuilt.
  std::array<char, ENTRY_CAPACITY> buffer{};
  std::memcpy(buffer.data(), key, key_length);
  int before_length = static_cast<int>(key_length);
  bool first_entry = true;
  bool ascending = true;
  bool honest = true;   // the entry's prefix is no longer than the text before it
  bool ordered = true;  // the entry's order against the text before it is known
  int checkpoint_count = 0;
  int text_used = 0;
  const int spacing =
      byte_count / CHECKPOINTS_PER_BLOCK + 1 > 12 ? byte_count / CHECKPOINTS_PER_BLOCK + 1 : 12;
  int next_checkpoint = spacing;

  int decoded = 0;
  int store_pos = 0;
  int prefix = 0;
  bool at_header = true;
  int cut_code = -1;
  int cut_keep = 0;
  int entry_end = 0;
  bool ended = false;  // the bytewise search would stop decoding here
  int j = 0;
  do {
    const std::uint16_t code = code_at(block, j);
    const int length = d->code_length[code];
    if (length == 0) return;  // decoded byte by byte
    for (int q = 0; q < length && !ended; ++q) {
      if (decoded == INT16_MAX) {
        ended = true;
        break;
      }
      const std::uint8_t byte = d->code_bytes[flat_at(code) + static_cast<std::size_t>(q)];
      ++decoded;
      if (at_header) {
        prefix = byte & MAX_PREFIX;
        store_pos = prefix;
        at_header = false;
        honest = prefix <= before_length;
        ordered = first_entry;
      } else if (store_pos >= ENTRY_CAPACITY || (byte != 0 && store_pos == MAX_TEXT)) {
        ended = true;  // a text of more than 41 characters ends the block
        break;
      } else {
        char& at = buffer[static_cast<std::size_t>(store_pos++)];
        // The text before agrees with this one up to the prefix, and still lies in the buffer
        // from there on: the first byte that differs orders the two.
        const auto was = static_cast<std::uint8_t>(at);
        if (!ordered && (byte != was || byte == 0)) {
          ordered = true;
          if (byte < was) ascending = false;
        }
        at = static_cast<char>(byte);
        if (byte == 0) {
          // A prefix longer than the text before it takes stale bytes: decoded bytewise.
          if (!honest) return;
          // No NUL lies before store_pos: the prefix ends within the text before.
          const int length_now = store_pos - 1;
          first_entry = false;
          before_length = length_now;
          at_header = true;
          entry_end = decoded;
          if (decoded >= next_checkpoint && checkpoint_count < CHECKPOINTS_PER_BLOCK &&
              text_used + length_now + 1 <= CHECKPOINT_TEXT_BYTES) {
            Checkpoint& c = checkpoints[static_cast<std::size_t>(checkpoint_count++)];
            c.text = static_cast<std::uint16_t>(text_used);
            c.code = static_cast<std::uint16_t>(j);
            c.skip = static_cast<std::uint16_t>(q + 1);
            c.decoded = static_cast<std::uint16_t>(decoded);
            d->checkpoint_prefix[static_cast<std::size_t>(k)]
                                [static_cast<std::size_t>(checkpoint_count - 1)] =
                text_prefix(buffer.data());
            std::memcpy(texts.data() + text_used, buffer.data(),
                        static_cast<std::size_t>(length_now) + 1);
            text_used += length_now + 1;
            next_checkpoint = decoded + spacing;
          }
        }
      }
      if (decoded == byte_count) {
        cut_code = j;  // the rest of this code is dropped
        cut_keep = q + 1;
        break;
      }
    }
    ++j;  // code j has been read, also when the block ends inside it
  } while (!ended && decoded <= byte_count);

  index.mode = BLOCK_FLAT;
  index.checkpoint_count = static_cast<std::uint8_t>(ascending ? checkpoint_count : 0);
  index.cut_code = static_cast<std::int16_t>(cut_code);
  index.cut_keep = static_cast<std::uint16_t>(cut_keep);
  index.entry_end = static_cast<std::uint16_t>(entry_end);
  index.codes_read = static_cast<std::uint16_t>(j);
}

}  // namespace lexigard
