// Applies the text-stream rules to raw bytes.
#include "dictionary/text_stream.h"

#include <cstring>

namespace lexigard {

std::size_t apply_text_rules(std::uint8_t* data, std::size_t n, bool* ended) {
  if (const void* z = std::memchr(data, END_OF_TEXT, n)) {
    n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(z) - data);
    *ended = true;
  }
  auto* cr = static_cast<std::uint8_t*>(std::memchr(data, CARRIAGE_RETURN, n));
  if (cr == nullptr) return n;
  // `out` never passes `in`, so a byte is overwritten only after it was read: A CR B CR C becomes
  // ABC, and 3 is returned.
  std::uint8_t* out = cr;
  for (const std::uint8_t* in = cr + 1; in < data + n; ++in) {
    if (*in != CARRIAGE_RETURN) *out++ = *in;
  }
  return static_cast<std::size_t>(out - data);
}

std::size_t read_text(std::FILE* file, std::uint8_t* dst, std::size_t n) {
  std::size_t delivered = 0;
  bool ended = false;
  while (delivered < n && !ended) {
    // Dropped carriage returns leave room that another read fills: with n = 4 and A CR B C D, the
    // first pass keeps 3 bytes and the second fetches D.
    std::size_t got = std::fread(dst + delivered, 1, n - delivered, file);
    if (got == 0) break;
    delivered += apply_text_rules(dst + delivered, got, &ended);
  }
  return delivered;
}

}  // namespace lexigard
