// The block search written step by step, with codes cut from the stream by bit position.
//
// Reads the blocks that src/builder/packing.cc lays out, apart from src/dictionary on purpose.
#include "search_reference.h"

#include <array>
#include <vector>

namespace lexigard::fuzz {
namespace {

constexpr int DECODED_LIMIT = 32767;

// Byte-by-byte order of unsigned values; negative when a sorts first.
int order(const char* a, const char* b) {
  for (int i = 0;; ++i) {
    const int x = static_cast<unsigned char>(a[i]);
    const int y = static_cast<unsigned char>(b[i]);
    if (x != y || x == 0) return x - y;
  }
}

int length_of(const char* text) {
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Stream bit p of a block (bit 7 of byte 2 first); bytes past 511 are 0.
int stream_bit(const std::uint8_t* block, int p) {
  const int byte = 2 + p / 8;
  if (byte >= BLOCK_SIZE) return 0;
  return (block[byte] >> (7 - p % 8)) & 1;
}

// Code j of a block: stream bits 10j to 10j + 9, the first the most significant.
int code_at(const std::uint8_t* block, int j) {
  int code = 0;
  for (int b = 0; b < CODE_BITS; ++b) code = code * 2 + stream_bit(block, CODE_BITS * j + b);
  return code;
}

}  // namespace

SearchAnswer reference_search(const char* word, const Dictionary& d, std::int16_t found_case) {
  SearchAnswer answer{0, found_case, 0, 0};

  // Step 1: lo stays at a key not after the word (or 0), hi at a key after it (or 235).
  int lo = 0;
  int hi = KEY_COUNT;
  while (hi - lo != 1) {
    const int mid = (lo + hi) / 2;
    if (order(d.keys[static_cast<std::size_t>(mid)], word) > 0) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  answer.block = lo;

  // Step 2.
  const char* key = d.keys[static_cast<std::size_t>(lo)];
  if (length_of(key) > MAX_TEXT) return answer;
  const std::uint8_t* block = d.disk_image + BLOCK_SIZE * lo;
  const int byte_count = static_cast<std::int16_t>((block[0] << 8) | block[1]);
  std::array<unsigned char, ENTRY_CAPACITY> entry{};
  for (int i = 0; key[i] != 0; ++i)
    entry[static_cast<std::size_t>(i)] = static_cast<unsigned char>(key[i]);
  int store_pos = 0;
  int decoded = 0;
  int match_length = 32767;
  int entry_case = 0;
  bool at_header = true;
  bool compare_entry = false;
  bool other_case_seen = false;
  const int end_answer_broken = -1;  // marks "end the block now"

  // Step 5 and 6 for one byte: 1 found, 0 ended after an entry, end_answer_broken for broken
  // data, 2 go on.
  auto process = [&](int byte) -> int {
    if (decoded == DECODED_LIMIT) return end_answer_broken;
    ++decoded;
    if (at_header) {
      store_pos = byte & 0x1F;
      if (store_pos <= match_length) {
        compare_entry = true;
        entry_case = (byte & 0x60) >> 5;
      }
      at_header = false;
      return 2;
    }
    if (store_pos > MAX_TEXT || (byte != 0 && store_pos == MAX_TEXT)) return end_answer_broken;
    entry[static_cast<std::size_t>(store_pos)] = static_cast<unsigned char>(byte);
    ++store_pos;
    if (byte != 0) return 2;
    at_header = true;
    if (!compare_entry) return 2;
    compare_entry = false;
    int i = 0;
    while (word[i] != 0 &&
           entry[static_cast<std::size_t>(i)] == static_cast<unsigned char>(word[i]))
      ++i;
    match_length = i;
    const int difference = entry[static_cast<std::size_t>(i)] - static_cast<unsigned char>(word[i]);
    if (difference == 0) {
      answer.found_case = static_cast<std::int16_t>(entry_case);
      if (entry_case == d.word_case) return 1;
      other_case_seen = true;
      return 2;
    }
    return difference > 0 ? 0 : 2;
  };

  // Steps 3, 4 and 7.
  do {
    const int first = code_at(block, answer.codes_read);
    ++answer.codes_read;
    std::vector<int> pending;
    int current = first;
    for (;;) {
      bool broken = false;
      while (d.pair_right[static_cast<std::size_t>(current)] != LITERAL_MARK) {
        const int left = d.pair_left[static_cast<std::size_t>(current)];
        const int right = d.pair_right[static_cast<std::size_t>(current)];
        if (left >= CODE_COUNT || right >= CODE_COUNT || pending.size() == PENDING_LIMIT) {
          broken = true;
          break;
        }
        pending.push_back(right);
        current = left;
      }
      if (broken) {
        answer.result = other_case_seen ? 1 : 0;
        return answer;
      }
      const int step = process(d.pair_left[static_cast<std::size_t>(current)] & 0xFF);
      if (step == 1) {
        answer.result = 1;
        return answer;
      }
      if (step != 2) {
        answer.result = other_case_seen ? 1 : 0;
        return answer;
      }
      if (decoded == byte_count) break;  // step 4.4: the rest of this code is dropped
      if (pending.empty()) break;
      current = pending.back();
      pending.pop_back();
    }
  } while (decoded <= byte_count);
  answer.result = other_case_seen ? 1 : 0;
  return answer;
}

}  // namespace lexigard::fuzz
