// Searches one block of the compressed word list byte by byte, exactly as the format reads.
//
// The reference reading of the blocks that src/builder/packing.cc lays out: disk_search.cc says
// which other readings there are and what proves the fast one equal to this one.
#include <cstring>

#include "dictionary/byte_order.h"
#include "dictionary/dictionary.h"
#include "dictionary/disk_search_internal.h"

namespace lexigard {
namespace {

// Takes the next 10-bit code from `block`, most significant bit first. Bytes past the end
// of the block read as 0.
std::uint16_t read_code(Dictionary* d) {
  unsigned value = d->bit_store;
  int have = d->bit_count;
  while (have < CODE_BITS) {
    const unsigned byte = d->byte_pos < BLOCK_SIZE ? d->block[d->byte_pos] : 0u;
    if (d->byte_pos < 0xFFFF) ++d->byte_pos;
    value = (value << 8) | byte;
    have += 8;
  }
  const int spare = have - CODE_BITS;
  d->bit_store = static_cast<std::uint8_t>(value & ((1u << spare) - 1));
  d->bit_count = static_cast<std::int16_t>(spare);
  return static_cast<std::uint16_t>((value >> spare) & 0x3FF);
}

// The decoding state of one search.
struct Search {
  const char* word;
  std::array<char, ENTRY_CAPACITY> entry_buffer;  // the text being rebuilt
  int store_pos;                                  // next suffix byte's index in entry_buffer
  std::int16_t byte_count;                        // decoded bytes that carry the entries
  std::int16_t decoded;                           // decoded bytes processed so far
  std::int16_t match_length;                      // characters the last compared entry shared
  std::int16_t entry_case;                        // class from the header being rebuilt
  bool at_header;                                 // the next byte is a header
  bool compare_entry;                             // compare the entry when its NUL arrives
  bool other_case_seen;                           // the word's text met in another class
};

enum Step : int { STEP_GO_ON, STEP_FOUND, STEP_END };

// Compares the complete entry with the word.
Step compare_entry(Search* s, Dictionary* d) {
  const auto* entry = reinterpret_cast<const unsigned char*>(s->entry_buffer.data());
  const auto* word = reinterpret_cast<const unsigned char*>(s->word);
  int i = 0;
  while (word[i] != 0 && entry[i] == word[i]) ++i;
  s->match_length = static_cast<std::int16_t>(i);
  const int difference = entry[i] - word[i];
  if (difference < 0) return STEP_GO_ON;
  if (difference > 0) return STEP_END;
  d->found_case = s->entry_case;
  if (s->entry_case != d->word_case) {
    s->other_case_seen = true;
    return STEP_GO_ON;
  }
  word_cache(d, CACHE_STORE, s->word);
  return STEP_FOUND;
}

// Processes one decoded byte: a header, or the next character or NUL of an entry.
Step process_byte(Search* s, Dictionary* d, std::uint8_t byte) {
  ++s->decoded;
  if (s->at_header) {
    const int prefix = byte & MAX_PREFIX;
    s->store_pos = prefix;
    if (prefix <= s->match_length) {
      s->compare_entry = true;
      s->entry_case = static_cast<std::int16_t>((byte & 0x60) >> 5);
    }
    s->at_header = false;
    return STEP_GO_ON;
  }
  // A text of more than 41 characters breaks the format: the block ends here.
  if (s->store_pos >= ENTRY_CAPACITY || (byte != 0 && s->store_pos == MAX_TEXT)) return STEP_END;
  s->entry_buffer[static_cast<std::size_t>(s->store_pos++)] = static_cast<char>(byte);
  if (byte != 0) return STEP_GO_ON;
  s->at_header = true;
  if (!s->compare_entry) return STEP_GO_ON;
  s->compare_entry = false;
  return compare_entry(s, d);
}

// Expands one code left half first, processing each byte it stands for. The expansion stops
// where the block's counted bytes run out, dropping what is left of the code.
Step expand_code(Search* s, Dictionary* d, std::uint16_t code) {
  std::array<std::uint16_t, PENDING_LIMIT> pending;
  int waiting = 0;
  for (;;) {
    while (d->pair_right[code] != LITERAL_MARK) {
      // A half beyond the table or a nesting deeper than the pending stack breaks the format.
      if (waiting == PENDING_LIMIT) return STEP_END;
      const std::uint16_t right = d->pair_right[code];
      const std::uint16_t left = d->pair_left[code];
      if (right >= CODE_COUNT || left >= CODE_COUNT) return STEP_END;
      pending[static_cast<std::size_t>(waiting++)] = right;
      code = left;
    }
    // decoded counts in 16 bits; a block that decodes to more than that is broken, and this
    // bound also ends every cycle in the code table.
    if (s->decoded == INT16_MAX) return STEP_END;
    const Step step = process_byte(s, d, static_cast<std::uint8_t>(d->pair_left[code] & 0xFF));
    if (step != STEP_GO_ON) return step;
    if (s->decoded == s->byte_count) return STEP_GO_ON;
    if (waiting == 0) return STEP_GO_ON;
    code = pending[static_cast<std::size_t>(--waiting)];
  }
}

}  // namespace

int choose_block(const char* word, const Dictionary* d) {
  int lo = 0;
  int hi = KEY_COUNT;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    // strcmp compares as unsigned char.
    if (std::strcmp(d->keys[static_cast<std::size_t>(mid)], word) > 0) {
      hi = mid;  // key mid sorts after the word: the word's block lies below mid
    } else {
      lo = mid;  // key mid is at or below the word: block mid or a later one
    }
  }
  return lo;
}

int search_block_reference(const char* word, Dictionary* dictionary, int k) {
  Dictionary* d = dictionary;
  fetch_block(d, k);
  d->bit_store = 0;
  d->bit_count = 0;
  d->byte_pos = BLOCK_HEADER;

  Search s;
  s.word = word;
  s.entry_buffer.fill('\0');
  const char* key = d->keys[static_cast<std::size_t>(k)];
  const std::size_t key_length = std::strlen(key);
  // A key longer than any text cannot begin a block's front coding.
  if (key_length > static_cast<std::size_t>(MAX_TEXT)) return 0;
  std::memcpy(s.entry_buffer.data(), key, key_length);
  s.store_pos = 0;
  s.byte_count = static_cast<std::int16_t>(decode_be16(d->block.data()));
  s.decoded = 0;
  s.match_length = INT16_MAX;
  s.entry_case = CASE_LOWER;
  s.at_header = true;
  s.compare_entry = false;
  s.other_case_seen = false;

  // The first code is always expanded, even when byte_count is 0 or negative, and one code
  // more is read after the counted bytes run out: its bytes can still complete an entry.
  do {
    const Step step = expand_code(&s, d, read_code(d));
    if (step == STEP_FOUND) return 1;
    if (step == STEP_END) break;
  } while (s.decoded <= s.byte_count);
  return s.other_case_seen ? 1 : 0;
}

int search_disk_table_reference(const char* word, Dictionary* dictionary) {
  if (word_cache(dictionary, CACHE_PROBE, word) != 0) return 1;
  return search_block_reference(word, dictionary, choose_block(word, dictionary));
}

}  // namespace lexigard
