// Word lists held in memory beside the dictionaries.
#include "frontend/personal_words.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "dictionary/dictionary.h"
#include "verdict/verdict.h"
#include "verdict/word_rule.h"

namespace lexigard {
namespace {

const char* refusal(WordFault fault) {
  switch (fault) {
    case WORD_TOO_LONG:
      return "is longer than 40 characters (41 with a final full stop)";
    case WORD_BAD_FIRST_BYTE:
      return "does not begin with an ASCII letter";
    case WORD_BAD_LAST_BYTE:
      return "does not end with an ASCII letter or a full stop after one";
    case WORD_BAD_BYTE:
      return "holds whitespace, a NUL or a Ctrl-Z byte";
    default:
      return "is no word";
  }
}

// Orders by folded text first and case class second, so the entries that share one text stand side
// by side, as knows_personal_word needs for its walk.
bool entry_before(const PersonalEntry& a, const PersonalEntry& b) {
  return std::tie(a.folded, a.case_class) < std::tie(b.folded, b.case_class);
}

// Adds a checked word to the entries; false when it was there already.
bool insert_entry(PersonalWords* words, std::string_view word) {
  // classify_case takes a bare char pointer, and a string_view need not end in a NUL, hence the
  // copy.
  const std::string written(word);
  PersonalEntry entry{fold_word(word), classify_case(written.c_str())};
  const auto at =
      std::lower_bound(words->entries.begin(), words->entries.end(), entry, entry_before);
  // lower_bound gives the first entry not below the new one, so a duplicate can only stand right
  // there; the same text in another case class is a separate entry.
  if (at != words->entries.end() && at->folded == entry.folded &&
      at->case_class == entry.case_class) {
    return false;
  }
  words->entries.insert(at, std::move(entry));
  return true;
}

}  // namespace

// Stops at the first bad line; the entries and lines taken before it stay in *words, and so does
// the bad line itself in the lines.
bool parse_personal_words(std::string_view text, PersonalWords* words, std::string* message) {
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Without a newline the rest is the last line. "a\nb" gives two lines, and "a\n" gives one,
    // with no empty line after it.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    // Kept untrimmed and before any check, so that comments, blank lines and repeated words all
    // reach a later save.
    words->lines.emplace_back(line);
    const std::string_view word = trim_line(line);
    if (word.empty() || word.front() == '#') continue;
    const WordFault status = word_fault(word);
    if (status != WORD_OK) {
      *message = (words->name.empty() ? std::string("word list") : words->name) + ":" +
                 std::to_string(number) + ": \"" + printable(word, UNQUOTED, 60) + "\" " +
                 refusal(status);
      return false;
    }
    insert_entry(words, word);
  }
  return true;
}

bool read_personal_words(const std::string& path, PersonalWords* words, std::string* message) {
  words->name = path;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *message = path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  std::array<char, 16 * 1024> buffer;
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
    text.append(buffer.data(), got);
  const bool failed = std::ferror(file) != 0;
  // Taken before fclose, which may change errno.
  const int error = errno;
  std::fclose(file);
  if (failed) {
    *message = path + ": " + std::strerror(error);
    return false;
  }
  return parse_personal_words(text, words, message);
}

bool add_personal_word(PersonalWords* words, std::string_view word, std::string* message) {
  const WordFault status = word_fault(word);
  if (status != WORD_OK) {
    message->assign(1, '"');
    *message += printable(word, UNQUOTED, 60);
    *message += "\" ";
    *message += refusal(status);
    return false;
  }
  // A word already there still counts as success, but adds no line, so a save does not write it
  // twice.
  if (insert_entry(words, word)) words->lines.emplace_back(word);
  return true;
}

bool knows_personal_word(const PersonalWords& words, const char* word, std::size_t length) {
  // Keeps the folding loop within the fixed buffer below.
  if (words.entries.empty() || length == 0 || length >= static_cast<std::size_t>(WORD_CAPACITY)) {
    return false;
  }
  std::array<char, WORD_CAPACITY> folded;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = word[i];
    folded[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view key(folded.data(), length);
  const int word_case = classify_case(word);
  // Compares the text alone, so it lands on the first entry with that text, whatever its case
  // class; the loop then tries each of its classes.
  auto at = std::lower_bound(
      words.entries.begin(), words.entries.end(), key,
      [](const PersonalEntry& e, std::string_view k) { return std::string_view(e.folded) < k; });
  for (; at != words.entries.end() && at->folded == key; ++at) {
    // The table has a row of four for each case class of the word asked about, and the entry's
    // class picks the column: classes 2 and 1 read element 2 * 4 + 1 = 9.
    if (case_compatible[static_cast<std::size_t>(word_case * 4 + at->case_class)] != 0) return true;
  }
  return false;
}

bool save_personal_words(const PersonalWords& words, const std::string& path,
                         std::string* message) {
  std::string text;
  for (const std::string& line : words.lines) {
    text += line;
    text += '\n';
  }
  // The temporary file lies beside the list, so that the rename stays within one file system.
  std::string temporary = path + ".XXXXXX";
  // mkstemp replaces the six X's in place, so from here on the string holds the real name that
  // rename and unlink need.
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    *message = path + ": cannot create a temporary file beside it: " + std::strerror(errno);
    return false;
  }
  const char* p = text.data();
  std::size_t left = text.size();
  bool written = true;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped.
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Saved now, since the calls below may overwrite errno.
  int error = written ? 0 : errno;
  // The list keeps the permissions it had, or those of a new file of the user's (mkstemp makes
  // the temporary file 0600).
  struct stat old = {};
  mode_t mode = 0;
  if (stat(path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    // umask can be read only by setting it, so the old value is put back at once. A mask of 022
    // gives 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // The bytes are forced to disk before the rename, so that a crash does not leave the list's name
  // on a file whose contents never arrived.
  if (written && (fchmod(fd, mode) != 0 || fsync(fd) != 0)) {
    written = false;
    error = errno;
  }
  // Closes the file on failure too, but an earlier error keeps its place in the message.
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    *message = path + ": cannot write the word list: " + std::strerror(error);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace lexigard
