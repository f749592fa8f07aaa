// The lexigard-dict command line: build, dump and verify.
#pragma once

#include <cstdio>
#include <functional>

namespace lexigard {

// Exit statuses of lexigard-dict.
enum DictExit : int {
  DICT_OK = 0,       // built, listed or verified without fault
  DICT_FAULTS = 1,   // verify found a fault
  DICT_TROUBLE = 2,  // a wrong command line, a file that cannot be read or written, or a word
                     // list that cannot be built
};

// Called by build after each step of putting a dictionary in place (a data file written into
// the new folder, the folders swapped, an old file removed, the report renamed), with a short
// name of the step; lets a test stop the build between any two of them.
using BuildStepHook = std::function<void(const char* step)>;

// Runs lexigard-dict with its command line; data goes to `out`, messages and the summary to
// `err`. Returns the exit status. `out` is flushed and checked before returning, not closed.
int run_dict_tool(int argc, char** argv, std::FILE* out, std::FILE* err,
                  const BuildStepHook& at_step = {});

}  // namespace lexigard
