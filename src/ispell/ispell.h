// lexigard-ispell: the command line, the dictionary and the personal list, the three modes.
#pragma once

#include <string>
#include <vector>

namespace lexigard {

// Exit statuses of lexigard-ispell. -l ends with ISPELL_OK whether or not it listed words, as
// ispell's does: flyspell, which lists a large region with -l, takes any other status for a
// failure and checks nothing.
enum IspellStatus : int {
  ISPELL_OK = 0,       // the input was read and answered to its end
  ISPELL_TROUBLE = 2,  // a bad command line, a dictionary or personal list that does not load,
                       // a failed read or write
};

// The version line, which clients read to choose the protocol's conventions.
std::string ispell_version_line();

// The names editors pass with -d for American English, each meaning the bundled dictionary:
// english among them, ispell's name for its default, American, dictionary, which Emacs passes
// when ispell-dictionary is "english".
bool names_bundled_dictionary(const std::string& name);

// Runs lexigard-ispell with its command line on standard input and output. Returns the exit
// status.
int run_ispell(int argc, char** argv);

}  // namespace lexigard
