// lexigard-lint: reports where the words of files, folders and pipes are unknown.
#include "lint/lint.h"

int main(int argc, char** argv) { return lexigard::run_lint(argc, argv); }
