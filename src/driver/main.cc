// lexigard: reports the words of a text file that the dictionary does not know.
#include <unistd.h>

#include <cstdio>

#include "driver/run_check.h"

namespace {
char output_buffer[64 * 1024];
}

int main(int argc, char** argv) {
  // Unknown words pile up in a large buffer when they do not go to a terminal.
  if (isatty(STDOUT_FILENO) == 0) std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
  return lexigard::run_check(argc, argv, lexigard::system_console());
}
