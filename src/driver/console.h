// What a checking run talks to: its two output streams and the key wait of the title screen.
#pragma once

#include <cstdio>

#include "dictionary/dictionary.h"

namespace lexigard {

struct Console {
  std::FILE* out;                       // unknown words and error lines
  std::FILE* err;                       // title screen, progress lines and statistics
  void (*wait_for_key)(void* context);  // returns once the title screen may go on
  void* context;                        // handed to wait_for_key
  DataFileOpener open_data;             // opens the four data files by name
  void* data_context;                   // handed to open_data
  bool out_on_screen;                   // unknown words are written one by one as they are found
};

// Waits for one key at the controlling terminal, when standard error is a terminal and the
// terminal can be opened: echo and line buffering off, blocking, the terminal's settings put
// back afterwards, also when a signal ends the wait, and what else the key sent dropped. A
// signal that was ignored when the run started stays ignored. Returns at once otherwise.
void wait_for_terminal_key(void* context);

// The console of a real run: stdout, stderr, the terminal and the current directory.
Console system_console();

}  // namespace lexigard
