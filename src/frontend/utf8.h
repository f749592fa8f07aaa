// Counts the characters (UTF-8 code points) of a text, for the columns and offsets users see.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lexigard {

// Bytes of the well-formed UTF-8 sequence that begins at p[0], reading at most `available`
// bytes: 1 to 4; 0 when the bytes there so far begin one that runs past `available`; -1 when
// p[0] begins no well-formed sequence (a stray continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF, or a sequence cut short by a byte that does not belong).
int utf8_sequence_length(const std::uint8_t* p, std::size_t available);

// The characters among the first `n` of `available` bytes: each well-formed sequence counts as
// one, and so does each byte that begins none. A sequence that begins before n may end after
// it. When `at_end` is false and a sequence that begins before n runs past `available`,
// counting stops before it. *consumed gets the bytes counted, which may be more or less than n.
std::size_t count_code_points(const std::uint8_t* p, std::size_t n, std::size_t available,
                              bool at_end, std::size_t* consumed);

// The characters of p[0, n), the bytes past n unknown: a sequence cut off at n counts one for
// each of its bytes.
std::size_t count_code_points(const std::uint8_t* p, std::size_t n);

// The newline bytes of p[0, n): the lines a place lies below the first.
std::uint64_t count_newlines(const std::uint8_t* p, std::size_t n);

}  // namespace lexigard
