// Entry point of lexigard-dict.
#include <cstdio>

#include "builder/dict_tool.h"

int main(int argc, char** argv) { return lexigard::run_dict_tool(argc, argv, stdout, stderr); }
