// The dictionaries of a front end: where they are found, loading them, and asking them all.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "frontend/personal_words.h"
#include "verdict/kept_answers.h"

namespace lexigard {

// The environment variable that names the dictionary folders, separated by colons.
inline constexpr const char* DICTIONARY_VARIABLE = "LEXIGARD_DICT";

// The bundled dictionaries, by folder name, in the order they are asked.
inline constexpr const char* BUNDLED_MAIN = "en_US";
inline constexpr const char* BUNDLED_EXTRA = "en_US-extra";

// The bundled dictionary folders for a program at `executable`: the installed ones,
// <prefix>/share/lexigard/{en_US,en_US-extra} beside <prefix>/bin, else those of the build
// tree, build/{en_US,en_US-extra} beside build/bin. The second only where it exists; empty when
// the first exists in neither place.
std::vector<std::string> bundled_dictionary_folders(const std::string& executable);

// The path of the running program (/proc/self/exe); empty when it cannot be read.
std::string running_program();

// The folders to load: those of the options (-d, in order) when there are any, else those of
// `variable` (DICTIONARY_VARIABLE's value, or nullptr when it is not set) when it names any,
// else the bundled ones of the running program. Empty, with *message, when none is found.
std::vector<std::string> dictionary_folders(const std::vector<std::string>& options,
                                            const char* variable, std::string* message);

struct DictionaryReleaser {
  void operator()(Dictionary* d) const { release_dictionary(d); }
};
using LoadedDictionary = std::unique_ptr<Dictionary, DictionaryReleaser>;

// What a front end asks whether a word is known: its dictionaries, each record with its own
// recent-word cache, and word lists beside them. A set belongs to one thread.
struct DictionarySet {
  std::vector<std::string> folders;              // where each record was loaded from
  std::vector<LoadedDictionary> records;         // asked in this order
  std::vector<const PersonalWords*> word_lists;  // asked after the records; not owned
};

// Loads every folder into *set, in order. False at the first that does not load, with
// *message naming the folder and giving the loader's line.
bool load_dictionary_set(const std::vector<std::string>& folders, DictionarySet* set,
                         std::string* message);

// Makes every record's recent-word cache empty again, as a newly loaded record has it, so that
// a new text is checked as a new run of lexigard checks it. The kept answers stay: they depend
// only on the word and the dictionary.
void start_new_text(DictionarySet* set);

// True when a dictionary of the set knows the word in an allowed case (VERIFY_OK) or in another
// case (VERIFY_BAD_CASE, which lexigard accepts too), or a word list holds it in an allowed case.
// The dictionaries are asked in order, each as lexigard asks its one, until one knows it. The
// word: `length` characters (its strlen, 1 to 41), `key` its word_key.
bool set_knows_word(DictionarySet* set, const char* word, std::size_t length, WordKey key);

// set_knows_word asking the records from records[first] on (and the word lists): the rest of
// the question once the records before have answered that they do not know the word.
bool set_knows_word_from(DictionarySet* set, std::size_t first, const char* word,
                         std::size_t length, WordKey key);

}  // namespace lexigard
