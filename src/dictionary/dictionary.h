// The in-memory dictionary: its record and the lookups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "dictionary/format.h"

namespace lexigard {

// The recent-word cache holds 16-bit values; a slot holding CACHE_EMPTY, which lies outside
// 16 bits, answers no probe.
inline constexpr std::uint32_t CACHE_EMPTY = 0x10000;

// Words and tokens live in buffers of this size: 40 characters, a retry's full stop, a NUL.
inline constexpr int WORD_CAPACITY = 42;
inline constexpr int TOKEN_LIMIT = 40;  // characters the scan stores in one token

// Case classes, of a word as written and of a dictionary entry.
enum CaseClass : int { CASE_LOWER = 0, CASE_CAPITAL = 1, CASE_UPPER = 2, CASE_MIXED = 3 };

// Verdicts of verify_word.
enum Verdict : int { VERIFY_OK = 0, VERIFY_BAD_CASE = 1, VERIFY_UNKNOWN = 2 };

// Tables derived from the loaded files so that a search need not decode a block byte by byte
// (block_index.cc). They live inside the record, so loading still makes two allocations.
inline constexpr int FLAT_CODE_BYTES = 32;         // longest code expansion kept flat
inline constexpr int CHECKPOINTS_PER_BLOCK = 128;  // decoder checkpoints kept for one block
inline constexpr int CHECKPOINT_GROUP = 16;        // checkpoints a search compares at once
static_assert(CHECKPOINTS_PER_BLOCK % CHECKPOINT_GROUP == 0);

// How a block is searched; a block is examined on its first search.
enum BlockMode : std::uint8_t {
  BLOCK_UNEXAMINED = 0,  // not searched yet (the record starts zeroed)
  BLOCK_FLAT,            // every entry from flat codes and front-coded as the format says
  BLOCK_BYTEWISE,        // anything else: decoded byte by byte, exactly as the format reads
  BLOCK_KEY_TOO_LONG,    // the key cannot begin the front coding: no word is found here
};

// A place in a block's decoded bytes right behind the NUL of an entry.
struct Checkpoint {
  std::uint16_t decoded;  // decoded bytes before the next header
  // The code whose expansion holds the next header, shifted left by CHECKPOINT_SKIP_BITS, and
  // the bytes of that expansion that lie before the header (at most FLAT_CODE_BYTES).
  std::uint16_t place;
};
inline constexpr int CHECKPOINT_SKIP_BITS = 6;
static_assert(FLAT_CODE_BYTES < (1 << CHECKPOINT_SKIP_BITS) &&
              MAX_CODES < (1 << (16 - CHECKPOINT_SKIP_BITS)));

// Bounds of the binary search over the keys: key `lo` (or block 0) does not sort after the word
// and key `hi` (or the end) does.
struct KeyRange {
  std::uint8_t lo;
  std::uint8_t hi;
};
static_assert(KEY_COUNT <= 255);

// What the first search of a block found out about it.
struct BlockIndex {
  BlockMode mode;                 // how the block is searched
  std::uint8_t checkpoint_count;  // checkpoints kept; 0 unless the entries ascend
  std::int16_t cut_code;          // the code cut short where byte_count is reached, or -1
  std::uint16_t cut_keep;         // bytes of that code's expansion that are processed
  std::uint16_t entry_end;        // decoded bytes up to the NUL of the last complete entry
  std::uint16_t codes_read;       // codes read by a search that reaches the end of the block
};

// Bytes of the record that the verdict keeps its answers in (verdict/kept_answers.h).
inline constexpr std::size_t KEPT_ANSWER_BYTES = 4096 * 4 * 32 + 65536 / 8;

// The one record of a run. Never copied: `keys` point into its own `key_text`.
struct Dictionary {
  std::uint8_t* disk_image;                        // resident image of disk.tab, DISK_SIZE bytes
  std::array<std::uint16_t, RAM_SLOTS> ram_table;  // ram.tab: case bit over a 15-bit signature
  std::array<std::uint32_t, CACHE_SLOTS> cache;    // recent words; CACHE_EMPTY or a 16-bit value
  std::array<char, KEY_TEXT_SIZE> key_text;        // bisrch.dat: KEY_COUNT NUL-terminated keys
  std::array<const char*, KEY_COUNT> keys;         // first byte of each key, inside key_text
  std::uint8_t bit_store;                          // code reader: bits left from the last byte
  alignas(16) std::array<std::uint8_t, BLOCK_SIZE> block;  // the block being decoded
  std::int16_t bit_count;                                  // code reader: bits held in bit_store
  std::uint16_t byte_pos;                            // code reader: next byte of block to take
  std::FILE* disk_handle;                            // disk.tab, open from loading to release
  std::array<std::uint16_t, CODE_COUNT> pair_left;   // comp.dat: left half, or a literal byte
  std::array<std::uint16_t, CODE_COUNT> pair_right;  // comp.dat: right half, or LITERAL_MARK
  std::int16_t word_case;                            // case class of the word being verified
  std::int16_t found_case;                           // case class of the entry last found

  // Derived at load from pair_left and pair_right: each code's bytes, left half first, code x
  // at FLAT_CODE_BYTES * x. A spare slot lets a fixed-size copy start anywhere in the last one.
  std::array<std::uint8_t, (CODE_COUNT + 1) * FLAT_CODE_BYTES> code_bytes;
  std::array<std::uint8_t, CODE_COUNT> code_length;  // bytes in code_bytes; 0: decode bytewise
  // Derived at load with code_bytes: bit i set where byte i of code x's bytes is a NUL.
  std::array<std::uint32_t, CODE_COUNT> code_nuls;
  // Derived at load from the keys: the first 8 bytes of each key, big-endian, 0 behind its NUL.
  std::array<std::uint64_t, KEY_COUNT> key_prefix;
  // Derived at load from the keys: for each first byte of a word, the bounds between which the
  // binary search over the keys moves (0 and KEY_COUNT, the whole range, unless keys 1 to 234
  // ascend).
  std::array<KeyRange, 256> key_range;
  // The same for a word that begins with two small letters, by those two (26 * first + second
  // in letter order): mostly a key or two apart.
  std::array<KeyRange, 26 * 26> letter_pair_range;
  // Derived on a block's first search from the image and the keys.
  std::array<BlockIndex, KEY_COUNT> block_index;
  std::array<std::array<Checkpoint, CHECKPOINTS_PER_BLOCK>, KEY_COUNT> checkpoints;
  // The first 8 bytes of the text of the entry before each checkpoint, as key_prefix holds them.
  // A search starts at a checkpoint only where these bytes alone sort before the word, so the
  // rest of the text is not kept.
  alignas(64) std::array<std::array<std::uint64_t, CHECKPOINTS_PER_BLOCK>, KEY_COUNT>
      checkpoint_prefix;
  // The last of each group of CHECKPOINT_GROUP in checkpoint_prefix, a block's in one line, so
  // that the first round of a search touches one line rather than one a group.
  alignas(64) std::array<std::array<std::uint64_t, CHECKPOINTS_PER_BLOCK / CHECKPOINT_GROUP>,
                         KEY_COUNT> checkpoint_leaders;
  // Memory the verdict keeps its answers for words met already in, laid out by
  // verdict/kept_answers.h; zero when loaded. On a line's start, so that the most recent word of
  // a set lies in the set's first line.
  alignas(64) std::array<std::byte, KEPT_ANSWER_BYTES> verdict_memory;
};

// The results of loading, each with the line the run prints for it (nullptr: none), in one list
// that both the enum and the messages are made from, so that the two cannot drift apart.
#define LEXIGARD_LOAD_STATUSES(X)                               \
  X(LOAD_OK, nullptr)                                           \
  /* the record or the image cannot be obtained */              \
  X(LOAD_NO_MEMORY, "Error in initialization\n")                \
  X(LOAD_BISRCH_OPEN, "Error opening file bisrch.dat\n")        \
  /* fewer than 2460 bytes, or fewer than 235 keys in them */   \
  X(LOAD_BISRCH_READ, "Error reading the binary search data\n") \
  X(LOAD_COMP_OPEN, "Error opening compressed data file\n")     \
  /* a comp.dat table is short */                               \
  X(LOAD_COMP_READ, "Error reading compressed data file\n")     \
  X(LOAD_RAM_OPEN, "Error opening the RAM file\n")              \
  /* ram.tab is short */                                        \
  X(LOAD_RAM_READ, "Error reading in the RAM file\n")           \
  X(LOAD_DISK_OPEN, "Error opening the dictionary file\n")      \
  /* disk.tab is shorter than DISK_SIZE */                      \
  X(LOAD_DISK_READ, "Error reading the dictionary file\n")

// clang-format off
enum LoadStatus : int {
#define LEXIGARD_LOAD_ENUMERATOR(status, message) status,
  LEXIGARD_LOAD_STATUSES(LEXIGARD_LOAD_ENUMERATOR)
#undef LEXIGARD_LOAD_ENUMERATOR
  LOAD_STATUS_COUNT
};
// clang-format on

// The line printed on standard output for a status; nullptr for LOAD_OK.
const char* load_message(LoadStatus status);

// Opens one data file by its name for reading in binary mode; nullptr when it cannot.
// The run opens the names relative to the current directory; tests supply their own.
using DataFileOpener = std::FILE* (*)(const char* name, void* context);

// Opens a data file for reading in binary mode, without waiting: nullptr when it cannot be
// opened or is not a regular file (a FIFO, a device, a folder), a link to one included.
std::FILE* open_data_file(const char* path);

// Opens `name` in the current directory with open_data_file.
std::FILE* open_in_current_directory(const char* name, void* context);

// Opens `name` in the folder whose path `context` points to (a NUL-terminated string), by the
// same rules as open_in_current_directory.
std::FILE* open_in_folder(const char* name, void* context);

// Loads the four data files into a new record. The record's address is stored into *place as
// soon as it is obtained, so that after any failure but LOAD_NO_MEMORY of the record itself the
// caller holds a partly loaded record, which release_dictionary gives back. Prints nothing.
LoadStatus load_dictionary(Dictionary** place, DataFileOpener open = open_in_current_directory,
                           void* context = nullptr);

// Gives back the image, closes disk.tab and frees the record. Accepts nullptr and a partly
// loaded record.
void release_dictionary(Dictionary* dictionary);

// Two 16-bit values of a word: *signature and *position (0 to HASH_MODULUS - 1).
void hash_word(const char* word, std::uint16_t* signature, std::uint16_t* position);

// 1 when the RAM table holds the folded word, having set found_case to its case bit; else 0.
int lookup_ram_table(const char* word, Dictionary* dictionary);

// The recent-word cache. Mode 0 probes (1 when the word's present value is in its slot and
// found_case is not CASE_MIXED), mode 1 stores the word's present value; other modes do nothing.
inline constexpr std::int16_t CACHE_PROBE = 0;
inline constexpr std::int16_t CACHE_STORE = 1;
int word_cache(Dictionary* dictionary, std::int16_t mode, const char* word);

// 1 when the word list holds the folded word (1 to 40 characters), having set found_case to the
// class of the entry found; 0 otherwise. Stays inside its buffers and ends on any data.
int search_disk_table(const char* word, Dictionary* dictionary);

}  // namespace lexigard
