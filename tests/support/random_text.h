// Random texts for the differential tests: pieces of text picked at random, most followed by a
// space, so that words meet punctuation, digits and control bytes in every order.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace lexigard::testing {

// `count` pieces drawn from `pieces` with `rng`; three in four are followed by a space.
inline std::string random_text(std::mt19937* rng, const std::vector<std::string>& pieces,
                               std::size_t count) {
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> space(0, 3);
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += pieces[pick(*rng)];
    if (space(*rng) != 0) text += ' ';
  }
  return text;
}

}  // namespace lexigard::testing
