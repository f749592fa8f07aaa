// What the fuzz targets share: checks that stop the run, a reader of fuzz bytes, data files
// served from memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"

namespace lexigard::fuzz {

// Stops the process with a message when a property does not hold; the fuzzer keeps the input.
[[noreturn]] void fail(const char* file, int line, const char* what);
#define FUZZ_CHECK(condition)                                                 \
  do {                                                                        \
    if (!(condition)) ::lexigard::fuzz::fail(__FILE__, __LINE__, #condition); \
  } while (0)

// Takes fields off the front of a fuzz input; past its end every byte reads as 0.
struct ByteReader {
  const std::uint8_t* data;  // the bytes not yet taken
  std::size_t size;          // how many are left

  std::uint8_t u8();
  std::uint16_t u16();  // little-endian
  // Up to n bytes, fewer when the input runs out.
  std::vector<std::uint8_t> bytes(std::size_t n);
  std::vector<std::uint8_t> rest();
};

// The four data files held in memory; a file not present cannot be opened. A file is its
// `bytes` taken `copies` times, then `fill_count` copies of its `fill` byte. The copies and the
// fill are made up as the file is read rather than stored, so that a file of any size costs
// only the bytes that differ.
struct DataFiles {
  static constexpr int COUNT = DATA_FILE_COUNT;
  static constexpr std::array<const char*, COUNT> NAMES = DATA_FILE_NAMES;
  std::array<std::vector<std::uint8_t>, COUNT> bytes;  // leading contents, in the order of NAMES
  std::array<std::size_t, COUNT> copies = {1, 1, 1, 1};
  std::array<std::size_t, COUNT> fill_count = {};
  std::array<std::uint8_t, COUNT> fill = {};
  std::array<bool, COUNT> present = {true, true, true, true};

  // Where a file opened with fill bytes is being read.
  struct Cursor {
    const DataFiles* files;
    std::size_t index;  // the file's place in NAMES
    std::size_t pos;    // bytes delivered so far
  };
  std::array<Cursor, COUNT> cursors = {};

  std::size_t size(std::size_t i) const { return copies[i] * bytes[i].size() + fill_count[i]; }
  // The first n bytes of file i, or all of it when it is shorter.
  std::vector<std::uint8_t> head(std::size_t i, std::size_t n) const;
};

// A DataFileOpener over a DataFiles (the context).
std::FILE* open_data_file(const char* name, void* context);

// A code table in which every code is the literal of its low 8 bits: comp.dat bytes.
std::vector<std::uint8_t> literal_code_table();

}  // namespace lexigard::fuzz
