// The lexigard-dict command line: build, dump and verify.
#pragma once

#include <cstdio>

namespace lexigard {

// Exit statuses of lexigard-dict.
enum DictExit : int {
  DICT_OK = 0,       // built, listed or verified without fault
  DICT_FAULTS = 1,   // verify found a fault
  DICT_TROUBLE = 2,  // a wrong command line, a file that cannot be read or written, or a word
                     // list that cannot be built
};

// Runs lexigard-dict with its command line; data goes to `out`, messages and the summary to
// `err`. Returns the exit status.
int run_dict_tool(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace lexigard
