/* The floor: read a file in 64 KiB pieces, split it on ASCII whitespace, count the words. */
#include <stdio.h>

int main(int argc, char** argv) {
  static unsigned char chunk[64 * 1024];
  FILE* in = argc == 2 ? fopen(argv[1], "rb") : NULL;
  if (in == NULL) {
    fputs("usage: floor FILE\n", stderr);
    return 2;
  }
  long words = 0;
  int in_word = 0;
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) {
    for (size_t i = 0; i < got; ++i) {
      const unsigned char c = chunk[i];
      const int space = c == ' ' || (c >= 0x09 && c <= 0x0D);
      words += in_word & space;
      in_word = !space;
    }
  }
  words += in_word;
  fclose(in);
  printf("%ld\n", words);
  return 0;
}
