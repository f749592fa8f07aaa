// The checking run: command line, title screen, loading, the words, the statistics.
#pragma once

#include "driver/console.h"

namespace lexigard {

// Exit statuses of a run.
enum ExitStatus : int {
  EXIT_ALL_KNOWN = 0,      // the run completed and wrote no unknown word
  EXIT_UNKNOWN_FOUND = 1,  // the run completed and wrote at least one unknown word
  EXIT_TROUBLE = 2,        // a usage, input or data-file error, or the input was not read in full
};

// Runs lexigard with its command line and returns the exit status.
int run_check(int argc, char** argv, const Console& console);

}  // namespace lexigard
