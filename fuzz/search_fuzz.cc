// Fuzzes the block search and the verdict over any dictionary bytes and any words, and compares
// the search with the plain reading in search_reference.cc.
//
// That reading shares no code with src/dictionary on purpose, down to taking each code from the
// stream bit by bit, so that a fault in a piece both searches share still shows;
// src/dictionary/disk_search.cc lists the readings of the code stream.
//
// Input: a word count byte (1 + n % 8), then for each word a flags byte (word_case in bits
// 0-1, bits 2-3 the found_case left by an earlier lookup, bit 4 to keep the one the search
// before it left), a length byte (1 + n % 40) and the word's bytes (NUL taken as 0x01); a
// 16-bit length and that much key text (the rest of the 2460 bytes NUL); a record count and
// records of a 16-bit index and a 16-bit value laid over the tables (0-1023 pair_left,
// 1024-2047 pair_right, then ram.tab); the rest is the block, which every one of the 235
// blocks holds. Codes not overridden are the literals of their low 8 bits. The words are
// searched one after the other in one record, so that what a search leaves behind (the cache,
// found_case, whatever it learnt of a block) meets the next.
//
// Past its codes a block's stream reads as zero codes, and a long run of them only repeats what
// a short one does, at a cost that grows with it. So a block's count of decoded bytes that lies
// more than PAST_CODES bytes beyond what its codes can stand for is brought back to within
// PAST_CODES of that.
#include <algorithm>
#include <cstring>
#include <memory>

#include "dictionary/byte_order.h"
#include "dictionary/disk_search_internal.h"
#include "scanner/scanner.h"
#include "verdict/verdict.h"
#include "fuzz_support.h"
#include "search_reference.h"

namespace lexigard::fuzz {
namespace {

struct Releaser {
  void operator()(Dictionary* d) const { release_dictionary(d); }
};

constexpr int TABLE_ENTRIES = 2 * CODE_COUNT + RAM_SLOTS;

// Lays one 16-bit value over comp.dat or ram.tab.
void override_entry(DataFiles* files, int index, std::uint16_t value) {
  if (index < 2 * CODE_COUNT) {
    encode_le16(&files->bytes[1][static_cast<std::size_t>(2 * index)], value);
  } else {
    encode_le16(&files->bytes[2][static_cast<std::size_t>(2 * (index - 2 * CODE_COUNT))], value);
  }
}

constexpr int PAST_CODES = 64;

// The most bytes that code x can stand for under the tables of `comp`, up to INT16_MAX: a code
// in a cycle may stand for any number, a half beyond the table for none.
int code_reach(const std::vector<std::uint8_t>& comp, std::array<int, CODE_COUNT>* reach,
               std::uint16_t x) {
  constexpr int UNKNOWN = -1;
  constexpr int IN_PROGRESS = -2;
  int& r = (*reach)[x];
  if (r == IN_PROGRESS) return INT16_MAX;
  if (r != UNKNOWN) return r;
  const std::uint16_t left = decode_le16(&comp[2 * std::size_t{x}]);
  const std::uint16_t right = decode_le16(&comp[PAIR_TABLE_BYTES + 2 * std::size_t{x}]);
  if (right == LITERAL_MARK) return r = 1;
  if (left >= CODE_COUNT || right >= CODE_COUNT) return r = 0;
  r = IN_PROGRESS;
  const int sum = code_reach(comp, reach, left) + code_reach(comp, reach, right);
  return r = std::min(sum, int{INT16_MAX});
}

// Brings the block's count of decoded bytes within PAST_CODES of what its codes can stand for.
void bound_byte_count(const std::vector<std::uint8_t>& comp, std::vector<std::uint8_t>* block) {
  std::array<int, CODE_COUNT> reach;
  reach.fill(-1);
  std::array<std::uint16_t, MAX_CODES + 1> codes;
  read_codes(block->data(), codes.data());
  int stands_for = 0;
  for (const std::uint16_t code : codes)
    stands_for = std::min(stands_for + code_reach(comp, &reach, code), int{INT16_MAX});
  const int count = static_cast<std::int16_t>(decode_be16(block->data()));
  if (count <= stands_for + PAST_CODES) return;
  const int bounded = stands_for + (count - stands_for) % (PAST_CODES + 1);
  (*block)[0] = static_cast<std::uint8_t>(bounded >> 8);
  (*block)[1] = static_cast<std::uint8_t>(bounded & 0xFF);
}

// One word of the input, and what a lookup before its search left in found_case.
struct Query {
  std::array<char, WORD_CAPACITY> word;
  std::int16_t word_case;
  std::int16_t found_case;
  bool keep_found_case;  // search with whatever found_case the search before left
};

void check_search(const Query& q, Dictionary* d) {
  const char* word = q.word.data();
  d->word_case = q.word_case;
  if (!q.keep_found_case) d->found_case = q.found_case;
  const std::int16_t found_before = d->found_case;
  // The recent-word cache answers first; only a miss reaches the block.
  const bool cached = word_cache(d, CACHE_PROBE, word) != 0;
  const SearchAnswer expected = reference_search(word, *d, found_before);
  const int result = search_disk_table(word, d);
  FUZZ_CHECK(d->word_case == q.word_case);
  if (cached) {
    FUZZ_CHECK(result == 1);
    FUZZ_CHECK(d->found_case == found_before);
    return;
  }
  FUZZ_CHECK(result == expected.result);
  FUZZ_CHECK(d->found_case == expected.found_case);
  // The block was copied from the image, and the code reader stands behind the codes read.
  FUZZ_CHECK(
      std::memcmp(d->block.data(), d->disk_image + BLOCK_SIZE * expected.block, BLOCK_SIZE) == 0);
  const int bits = CODE_BITS * expected.codes_read;
  FUZZ_CHECK(d->byte_pos == BLOCK_HEADER + (bits + 7) / 8);
  FUZZ_CHECK(d->bit_count == (8 - bits % 8) % 8);

  // Asked again, the search gives the same answer, whether the cache or the block gives it.
  const int again = search_disk_table(word, d);
  FUZZ_CHECK(again == result);
  FUZZ_CHECK(d->found_case == expected.found_case);
}

}  // namespace
}  // namespace lexigard::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lexigard;
  using namespace lexigard::fuzz;
  ByteReader in{data, size};
  std::vector<Query> queries(1 + in.u8() % 8);
  for (Query& q : queries) {
    const std::uint8_t flags = in.u8();
    q.word_case = static_cast<std::int16_t>(flags & 3);
    q.found_case = static_cast<std::int16_t>((flags >> 2) & 3);
    q.keep_found_case = (flags & 0x10) != 0;
    q.word.fill('\0');
    const int length = 1 + in.u8() % TOKEN_LIMIT;
    for (int i = 0; i < length; ++i) {
      const std::uint8_t c = in.u8();
      q.word[static_cast<std::size_t>(i)] = static_cast<char>(c == 0 ? 1 : c);
    }
  }

  DataFiles files;
  files.bytes[0] = in.bytes(in.u16() % (KEY_TEXT_SIZE + 1));
  files.bytes[0].resize(KEY_TEXT_SIZE, 0);
  files.bytes[1] = literal_code_table();
  files.bytes[2].assign(RAM_TABLE_BYTES, 0);
  const int records = in.u8();
  for (int r = 0; r < records; ++r) {
    const int index = in.u16() % TABLE_ENTRIES;
    override_entry(&files, index, in.u16());
  }
  files.bytes[3] = in.bytes(BLOCK_SIZE);
  files.bytes[3].resize(BLOCK_SIZE, 0);
  bound_byte_count(files.bytes[1], &files.bytes[3]);
  files.copies[3] = KEY_COUNT;

  Dictionary* loaded = nullptr;
  const LoadStatus status = load_dictionary(&loaded, open_data_file, &files);
  const std::unique_ptr<Dictionary, Releaser> d(loaded);
  if (status != LOAD_OK) {
    FUZZ_CHECK(status == LOAD_BISRCH_READ);  // a key text with fewer than 235 NULs
    return 0;
  }

  for (const Query& q : queries) {
    check_search(q, d.get());
    // The whole verdict, for a word as the driver hands it over: from its first letter.
    const char* word = q.word.data();
    if (is_letter(static_cast<unsigned char>(word[0]))) {
      const int verdict = verify_word(word, d.get());
      FUZZ_CHECK(verdict == VERIFY_OK || verdict == VERIFY_BAD_CASE || verdict == VERIFY_UNKNOWN);
      FUZZ_CHECK(d->word_case == classify_case(word));
    }
  }
  return 0;
}
