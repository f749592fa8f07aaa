// lexigard-ispell: answers spelling questions over a pipe in the protocol of `ispell -a`.
#include "ispell/ispell.h"

int main(int argc, char** argv) { return lexigard::run_ispell(argc, argv); }
