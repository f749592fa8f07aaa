// The format of the four data files: their names, sizes and layouts, and the rules that place a
// word in the RAM table and the recent-word cache.
//
// Written by the builder (src/builder: packing.cc lays out the blocks, build.cc the tables, and
// dict_tool.cc writes the files); read by load.cc, disk_search.cc and block_index.cc (the blocks),
// ram_table.cc (the RAM table) and word_cache.cc (the cache), and checked rule by rule by
// src/builder/format_check.cc.
#pragma once

#include <array>
#include <cstdint>

namespace lexigard {

// The four data files, by the names they are opened with, in this order.
enum DataFile : int { FILE_BISRCH = 0, FILE_COMP, FILE_RAM, FILE_DISK, DATA_FILE_COUNT };
inline constexpr std::array<const char*, DATA_FILE_COUNT> DATA_FILE_NAMES = {
    "bisrch.dat",  // the keys of the blocks, read as a text stream
    "comp.dat",    // the code table: left halves, then right halves
    "ram.tab",     // the RAM table
    "disk.tab",    // the blocks
};

// File-level sizes of the four data files.
inline constexpr int KEY_COUNT = 235;                     // keys in bisrch.dat, blocks in disk.tab
inline constexpr int BLOCK_SIZE = 512;                    // bytes per disk.tab block
inline constexpr int KEY_TEXT_SIZE = 2460;                // bytes of key text in bisrch.dat
inline constexpr int CODE_COUNT = 1024;                   // entries of each comp.dat table
inline constexpr int RAM_SLOTS = 4096;                    // entries of the RAM table
inline constexpr int CACHE_SLOTS = 512;                   // entries of the recent-word cache
inline constexpr int DISK_SIZE = KEY_COUNT * BLOCK_SIZE;  // 120,320 bytes of disk.tab
inline constexpr int PAIR_TABLE_BYTES = CODE_COUNT * 2;   // one comp.dat table
inline constexpr int RAM_TABLE_BYTES = RAM_SLOTS * 2;     // ram.tab

// Inside a block.
inline constexpr int CODE_BITS = 10;                   // width of one code in the code stream
inline constexpr std::uint16_t LITERAL_MARK = 0xFFFF;  // pair_right value of a literal code
inline constexpr int ENTRY_CAPACITY = 42;              // text of at most 41 characters and a NUL
inline constexpr int MAX_TEXT = ENTRY_CAPACITY - 1;    // 41
inline constexpr int PENDING_LIMIT = 99;               // right halves that may wait at once
inline constexpr int BLOCK_HEADER = 2;                 // big-endian byte_count ahead of the codes
inline constexpr int MAX_CODES = (BLOCK_SIZE - BLOCK_HEADER) * 8 / CODE_BITS;  // 408
inline constexpr int MAX_PREFIX = 0x1F;  // largest prefix length a header holds

// The word hash.
inline constexpr std::uint16_t HASH_MODULUS = 32749;

// Text streams (bisrch.dat and the text being checked) drop every carriage return, and their
// first Ctrl-Z ends them.
inline constexpr std::uint8_t CARRIAGE_RETURN = 0x0D;
inline constexpr std::uint8_t END_OF_TEXT = 0x1A;  // Ctrl-Z

// The two RAM-table slots a word may sit in, from its hash_word position and signature.
inline constexpr unsigned ram_first_slot(unsigned position) { return position & (RAM_SLOTS - 1u); }
inline constexpr unsigned ram_second_slot(unsigned first, unsigned signature) {
  return (first + (signature & 0xFu) + 3) & (RAM_SLOTS - 1u);
}

// The recent-word cache slot of a word, from its hash_word position.
inline constexpr unsigned cache_slot(unsigned position) { return position & (CACHE_SLOTS - 1u); }

}  // namespace lexigard
