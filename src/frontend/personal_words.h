// Word lists held in memory beside the dictionaries: a project's or a user's own words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lexigard {

// One word of a list: its text folded to lower case and the case class it was written in, which
// decides the cases in which it is accepted, as for an entry of a dictionary.
struct PersonalEntry {
  std::string folded;  // A to Z folded to a to z
  int case_class;      // classify_case of the word as written
};

// A word list: one word per line, `#` comment lines and blank lines ignored, surrounding
// whitespace dropped.
struct PersonalWords {
  std::string name;                    // the file it was read from, for messages; may be empty
  std::vector<PersonalEntry> entries;  // ascending by folded text, then by case class
  // The lines of the file as read, and each word added since, in order: what a save writes,
  // so that the file's comments and order survive.
  std::vector<std::string> lines;
};

// Reads the words of `text` into *words, after what it holds. False, with *message naming the
// list, the line and the word, at the first line that holds no word a lookup can meet (the
// rules of lexigard-dict word lists).
bool parse_personal_words(std::string_view text, PersonalWords* words, std::string* message);

// Reads the file `path` into *words (whose name it sets). False with *message when the file
// cannot be read or holds a bad line.
bool read_personal_words(const std::string& path, PersonalWords* words, std::string* message);

// Adds one word, as written; false with *message when it is no word a lookup can meet. A word
// the list holds already in that case class is not added again.
bool add_personal_word(PersonalWords* words, std::string_view word, std::string* message);

// True when the list holds the word (`length` characters, at most 41) in a case that allows it
// as written. Allocates nothing.
bool knows_personal_word(const PersonalWords& words, const char* word, std::size_t length);

// Writes the list's lines to `path` atomically: a temporary file in the same folder, then a
// rename over the old one. False with *message when that fails; the old file is then untouched.
bool save_personal_words(const PersonalWords& words, const std::string& path, std::string* message);

}  // namespace lexigard
