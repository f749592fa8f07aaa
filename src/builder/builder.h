// The dictionary builder's entry point: a word list in, the bytes of the four data files out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lexigard {

// Outcomes of a build. Every refusal comes with a message naming the word and its line.
enum BuildStatus : int {
  BUILD_OK = 0,
  BUILD_EMPTY_LIST,      // the word list holds no word
  BUILD_WORD_TOO_LONG,   // more than 40 characters, 41 with a final full stop
  BUILD_BAD_FIRST_BYTE,  // a word that does not begin with an ASCII letter
  BUILD_BAD_LAST_BYTE,   // a word that does not end with an ASCII letter or one full stop after one
  BUILD_BAD_BYTE,        // whitespace, NUL or Ctrl-Z inside a word
  BUILD_CANNOT_FIT,      // not a single word fits
  BUILD_STATUS_COUNT
};

// The four data files, byte for byte as they are written.
struct DictionaryFiles {
  std::vector<std::uint8_t> bisrch;  // KEY_TEXT_SIZE bytes of keys
  std::vector<std::uint8_t> comp;    // pair_left then pair_right, 4096 bytes
  std::vector<std::uint8_t> ram;     // RAM table, 8192 bytes
  std::vector<std::uint8_t> disk;    // DISK_SIZE bytes of blocks
};

// What a build did, for the closing summary.
struct BuildSummary {
  int words_asked = 0;               // words read from the list (lines with a word)
  int entries_asked = 0;             // distinct entries (text and case class) they make
  int entries_written = 0;           // entries stored in disk.tab
  int words_in_ram_only = 0;         // texts answered by the RAM table alone, not in disk.tab
  int words_lowered = 0;             // texts kept as a lower-case entry instead of their own class
  std::vector<std::string> dropped;  // words left out, as written in the list
  int blocks_used = 0;               // blocks holding at least one entry
  std::vector<int> codes_per_block;  // codes of each block, KEY_COUNT values
  int key_bytes = 0;                 // bytes of key text used, NULs included
  int ram_slots_filled = 0;          // RAM-table slots holding a word
  int literal_codes = 0;             // codes of the code table that stand for one byte
};

// Reports how far a build has come: a short stage name and a fraction from 0 to 1.
using BuildProgress = std::function<void(const char* stage, double fraction)>;

struct BuildOptions {
  BuildProgress progress;  // called now and then while the build works; may be empty
};

struct BuildResult {
  BuildStatus status = BUILD_OK;
  std::string message;    // one line, without a newline, when the build is refused
  DictionaryFiles files;  // the four files when status is BUILD_OK
  BuildSummary summary;
};

// Builds a dictionary from the text of a word list (one word per line, in the case in which it
// is to be accepted) and the text of a frequency list (one word per line, most frequent first,
// optionally followed by whitespace and a count; may be empty). Never touches the disk.
BuildResult build_dictionary(std::string_view word_list, std::string_view frequency_list,
                             const BuildOptions& options = {});

}  // namespace lexigard
