// The dictionary builder's entry point: a word list in, the bytes of the four data files out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lexigard {

// Outcomes of a build, each with its text: the whole message of a refused list, or for a
// refused word what follows its line and the word itself. The one list makes both the enum
// and build_status_text.
#define LEXIGARD_BUILD_STATUSES(X)                                                               \
  X(BUILD_OK, "")                                                                                \
  X(BUILD_EMPTY_LIST, "the word list holds no word")                                             \
  X(BUILD_WORD_TOO_LONG,                                                                         \
    "is longer than 40 characters (41 with a final full stop), the longest word looked up")      \
  X(BUILD_BAD_FIRST_BYTE, "does not begin with an ASCII letter, so no looked-up word can be it") \
  X(BUILD_BAD_LAST_BYTE,                                                                         \
    "does not end with an ASCII letter or a full stop after one, "                               \
    "so no looked-up word can be it")                                                            \
  X(BUILD_BAD_BYTE,                                                                              \
    "holds whitespace, a NUL or a Ctrl-Z byte, which never occur in a looked-up word")           \
  X(BUILD_CANNOT_FIT, "not a single word of the list fits into a dictionary")

#define LEXIGARD_BUILD_STATUS_NAME(name, text) name,
enum BuildStatus : int { LEXIGARD_BUILD_STATUSES(LEXIGARD_BUILD_STATUS_NAME) BUILD_STATUS_COUNT };
#undef LEXIGARD_BUILD_STATUS_NAME

// The text of a status, as LEXIGARD_BUILD_STATUSES gives it.
const char* build_status_text(BuildStatus status);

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
