// The verdict on one word: its case class, the case table and the order of the stages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dictionary/dictionary.h"
#include "verdict/kept_answers.h"

namespace lexigard {

// Row: the class of the word as written; column: the class of the dictionary entry found.
// Nonzero where the word's case is allowed for the entry.
inline constexpr std::array<std::uint8_t, 16> case_compatible = {
    1, 0, 0, 0,  // CASE_LOWER: only a lower-case entry
    1, 1, 0, 0,  // CASE_CAPITAL: a lower-case or a capitalised entry
    1, 1, 1, 1,  // CASE_UPPER: any entry
    0, 0, 0, 1,  // CASE_MIXED: only a mixed-case entry
};

// The case class of a word (at least one character). A word whose first character is not a
// lower-case letter is taken as starting with a capital.
int classify_case(const char* word);

// Verdict on a trimmed word of 1 to 40 characters beginning with a letter. Sets word_case.
int verify_word(const char* word, Dictionary* dictionary);

// The key of a word of `length` characters: of a longer word, its first ANSWER_KEY_BYTES.
WordKey word_key(const char* word, std::size_t length);

// verify_word for a word of `length` characters (its strlen) whose key is `key`.
int verify_keyed_word(const char* word, std::size_t length, WordKey key, Dictionary* dictionary);

// The same for a caller that has found the key's set (kept_answer_set) ahead, to ask the memory
// for it before the word's turn comes.
int verify_in_set(const char* word, std::size_t length, WordKey key, std::size_t set,
                  Dictionary* dictionary);

// verify_in_set for the next word of a run of words verified in order, with the caller holding
// found_case from one word to the next in *found_case (0 to 3), so that the one value every
// word waits for need not pass through the record. The record's found_case is set as well.
int verify_next_word(const char* word, std::size_t length, WordKey key, std::size_t set,
                     Dictionary* dictionary, unsigned* found_case);

// verify_next_word for a word of 1 to ANSWER_KEY_BYTES characters, whose first set of kept
// answers (first_answer_set) the caller has found and asked the memory for ahead. The record's
// word_case and found_case are set only where a lookup runs, not for every word, so they are
// not to be read after the word.
int verify_short_word(const char* word, std::size_t length, const WordKey& key,
                      KeptAnswerSet* set, Dictionary* dictionary, unsigned* found_case);

// Clears the answers kept for words already verified. Needed only after the loaded tables are
// changed in memory, which a run never does.
void forget_kept_answers(Dictionary* dictionary);

}  // namespace lexigard
