// Entry point of lexigard-dict.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "builder/dict_tool.h"

int main(int argc, char** argv) {
  int status = lexigard::run_dict_tool(argc, argv, stdout, stderr);
  // run_dict_tool has flushed and checked what it wrote; closing can still report a write
  // error. A standard output that was closed from the start and never written to (a build
  // run with >&-) is no fault.
  if (std::fclose(stdout) != 0 && errno != EBADF) {
    std::fprintf(stderr, "lexigard-dict: cannot write the output: %s\n", std::strerror(errno));
    status = lexigard::DICT_TROUBLE;
  }
  return status;
}
