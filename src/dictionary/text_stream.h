// The text-stream rules shared by the input scan and bisrch.dat: carriage returns are dropped,
// the first Ctrl-Z ends the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "dictionary/format.h"

namespace lexigard {

// Applies the rules in place to `n` raw bytes read from a text stream: removes every carriage
// return and cuts the data at the first Ctrl-Z. Returns the number of bytes that remain;
// *ended is set when a Ctrl-Z was met, after which nothing more is to be read.
std::size_t apply_text_rules(std::uint8_t* data, std::size_t n, bool* ended);

// Reads up to `n` bytes of text from `file` under the rules into `dst`. Returns the number of
// bytes delivered; fewer than `n` means the text ended (end of file, Ctrl-Z or a read error).
std::size_t read_text(std::FILE* file, std::uint8_t* dst, std::size_t n);

}  // namespace lexigard
