// The checking run in-process, with its console replaced: the order of its phases.
#include "driver/run_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scanner/scanner.h"
#include "support/fixture_dictionary.h"
#include "support/title_screen.h"
#include "verdict/verdict.h"

namespace lexigard {
namespace {

// Records what the run has done by the time each thing happens.
struct Recorder {
  std::FILE* err = nullptr;
  long err_at_key = -1;             // bytes on standard error when the key was asked for
  std::vector<std::string> opened;  // data files asked for, in order
  testing::MemoryFiles files;
};

void record_key(void* context) {
  auto* r = static_cast<Recorder*>(context);
  r->err_at_key = std::ftell(r->err);
  r->opened.push_back("<key>");
}

std::FILE* record_open(const char* name, void* context) {
  auto* r = static_cast<Recorder*>(context);
  r->opened.push_back(name);
  return testing::open_memory_file(name, &r->files);
}

void run(const std::vector<std::string>& args, Recorder* r, int* status) {
  std::FILE* out = std::tmpfile();
  r->err = std::tmpfile();
  Console console{out, r->err, record_key, r, record_open, r, false};
  std::vector<char*> argv{const_cast<char*>("lexigard")};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  *status = run_check(static_cast<int>(argv.size()), argv.data(), console);
  std::fclose(out);
  std::fclose(r->err);
}

// The title screen, which ends with the prompt.
const long TITLE_BYTES = static_cast<long>(testing::TITLE_SCREEN.size());

TEST(RunCheck, KeyWaitComesAfterTheTitleAndBeforeAnyDataFile) {
  Recorder r;
  r.files = testing::memory_files(testing::make_fixture({""}, {}));
  r.files.files.erase("ram.tab");
  int status = 0;
  run({"/dev/null"}, &r, &status);
  EXPECT_EQ(status, EXIT_TROUBLE);
  EXPECT_EQ(r.err_at_key, TITLE_BYTES);
  EXPECT_EQ(r.opened, (std::vector<std::string>{"<key>", "bisrch.dat", "comp.dat", "ram.tab"}));
}

TEST(RunCheck, NothingBeforeTheInputOpens) {
  Recorder r;
  int status = 0;
  run({"/nonexistent/input"}, &r, &status);
  EXPECT_EQ(status, EXIT_TROUBLE);
  EXPECT_TRUE(r.opened.empty());  // no key wait, no data file
  run({}, &r, &status);
  EXPECT_EQ(status, EXIT_TROUBLE);
  EXPECT_TRUE(r.opened.empty());
}

TEST(RunCheck, CompletedRunOpensEachDataFileOnce) {
  Recorder r;
  r.files = testing::memory_files(testing::make_fixture({""}, {}));
  int status = -1;
  run({"/dev/null"}, &r, &status);
  EXPECT_EQ(status, EXIT_ALL_KNOWN);
  EXPECT_EQ(r.opened,
            (std::vector<std::string>{"<key>", "bisrch.dat", "comp.dat", "ram.tab", "disk.tab"}));
}

// Unknown words written one by one, as for a screen, or gathered: the same bytes either way.
TEST(RunCheck, UnknownWordsTheSameOnScreenAndGathered) {
  char name[] = "/tmp/lexigard-run-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  std::string text;
  for (int i = 0; i < 5000; ++i) {
    text += std::string(static_cast<std::size_t>(1 + i % 37), static_cast<char>('a' + i % 26));
    text += i % 4 == 0 ? ".\n" : " ";
  }
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  std::string outputs[2];
  for (int on_screen = 0; on_screen < 2; ++on_screen) {
    Recorder r;
    r.files = testing::memory_files(testing::make_fixture({""}, {}));
    std::FILE* out = std::tmpfile();
    r.err = std::tmpfile();
    Console console{out, r.err, record_key, &r, record_open, &r, on_screen != 0};
    char* argv[] = {const_cast<char*>("lexigard"), name};
    EXPECT_EQ(run_check(2, argv, console), EXIT_UNKNOWN_FOUND);
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) outputs[on_screen].push_back(static_cast<char>(c));
    std::fclose(out);
    std::fclose(r.err);
  }
  std::remove(name);
  EXPECT_EQ(outputs[0].size(), text.size());
  EXPECT_EQ(outputs[0], outputs[1]);
}

// A stream that takes no more (a pipe whose reader has gone, with SIGPIPE ignored) ends the
// run at the first write that fails, whether the words are written one by one or gathered.
TEST(RunCheck, StopsAtTheFirstFailedWrite) {
  char name[] = "/tmp/lexigard-run-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  constexpr int WORDS = 300000;
  std::string text;
  for (int i = 0; i < WORDS; ++i) text += "qq\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  for (const bool on_screen : {false, true}) {
    SCOPED_TRACE(on_screen ? "one by one" : "gathered");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    std::FILE* out = fdopen(ends[1], "w");
    Recorder r;
    r.files = testing::memory_files(testing::make_fixture({""}, {}));
    r.err = std::tmpfile();
    Console console{out, r.err, record_key, &r, record_open, &r, on_screen};
    char* argv[] = {const_cast<char*>("lexigard"), name};
    EXPECT_EQ(run_check(2, argv, console), EXIT_TROUBLE);
    std::fclose(out);
    std::string err;
    std::rewind(r.err);
    for (int c; (c = std::fgetc(r.err)) != EOF;) err.push_back(static_cast<char>(c));
    std::fclose(r.err);
    const std::string message = "Error writing the list of unknown words\n";
    ASSERT_GT(err.size(), message.size());
    EXPECT_EQ(err.substr(err.size() - message.size()), message);
    const std::size_t counts = err.find("Starting spellcheck\n");
    ASSERT_NE(counts, std::string::npos) << err;
    const long words = std::atol(err.c_str() + counts + std::strlen("Starting spellcheck\n"));
    EXPECT_GT(words, 0);
    EXPECT_LT(words, WORDS / 10) << "the run went on past the failed write";
  }
  std::signal(SIGPIPE, previous);
  std::remove(name);
}

// The unknown words of a text found the plain way: each token read and trimmed on its own, and
// each word verified by itself, retried with its full stop where it had one.
std::string unknown_words_one_by_one(const char* path, Dictionary* d, std::uint64_t* words) {
  std::FILE* input = std::fopen(path, "rb");
  auto scanner = std::make_unique<Scanner>();
  start_scanner(scanner.get(), input);
  std::array<char, WORD_CAPACITY> token;
  std::string unknown;
  *words = 0;
  while (next_token(scanner.get(), token.data()) != 0) {
    Word word;
    if (!trim_token(token.data(), &word)) continue;
    ++*words;
    for (;;) {
      const int verdict = verify_word(word.text, d);
      if (verdict != VERIFY_UNKNOWN) break;
      if (word.retry) {
        restore_full_stop(&word);
        continue;
      }
      unknown += std::string(word.text) + "\n";
      break;
    }
  }
  std::fclose(input);
  return unknown;
}

TEST(RunCheck, SameUnknownWordsAsVerifyingWordByWord) {
  const auto dir = testing::bundled_dictionary();
  if (!std::filesystem::exists(dir / "disk.tab")) GTEST_SKIP() << "no dictionary at " << dir;
  testing::MemoryFiles files = testing::read_files(dir);
  Dictionary* d = nullptr;
  ASSERT_EQ(load_dictionary(&d, testing::open_memory_file, &files), LOAD_OK);
  std::vector<std::string> vocabulary;
  for (const std::string& t : testing::entry_texts(d)) {
    if (t.size() <= 40) vocabulary.push_back(t);
  }
  ASSERT_GT(vocabulary.size(), 20000u);
  release_dictionary(d);

  // Known words in every case, misspelt ones, words with full stops and other marks around
  // them, tokens too long to keep or to check, and long runs of whitespace, over many chunks,
  // so that words are cut in batches ahead of the one verified across every kind of chunk
  // edge; then the same with NULs in the third chunk, which send its words the long way, and
  // with a Ctrl-Z in the fifth, which ends the text there.
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    std::mt19937 random(29 + variant);
    std::string text;
    const char* marks[] = {"", "", "", ".", ".", ",", "\"", "(", ")", "'", "...", ".)", "-"};
    const char* spaces[] = {" ", " ", " ", "\n", "\t", "  ", "\r\n"};
    while (text.size() < 6 * SCAN_CHUNK) {
      std::string word = vocabulary[random() % vocabulary.size()];
      switch (random() % 8) {
        case 0:
          word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
          break;
        case 1:
          for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          break;
        case 2:
          word[random() % word.size()] = static_cast<char>('a' + random() % 26);
          break;
        case 3:
          if (random() % 8 == 0) word += std::string(30 + random() % 20, 'q');
          break;
        default:
          break;
      }
      text += marks[random() % 5 == 0 ? random() % std::size(marks) : 0];
      text += word;
      text += marks[random() % 3 == 0 ? random() % std::size(marks) : 0];
      if (random() % 400 == 0) {
        text += std::string(50 + random() % 200, ' ');
      } else {
        text += spaces[random() % std::size(spaces)];
      }
    }
    if (variant == 1) {
      for (int k = 0; k < 3; ++k) text[2 * SCAN_CHUNK + random() % SCAN_CHUNK] = '\0';
    }
    if (variant == 2) text[4 * SCAN_CHUNK + random() % SCAN_CHUNK] = 0x1A;
    char name[] = "/tmp/lexigard-run-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);

    std::uint64_t words = 0;
    Dictionary* plain = nullptr;
    ASSERT_EQ(load_dictionary(&plain, testing::open_memory_file, &files), LOAD_OK);
    const std::string expected = unknown_words_one_by_one(name, plain, &words);
    release_dictionary(plain);
    Recorder r;
    r.files = files;
    std::FILE* out = std::tmpfile();
    r.err = std::tmpfile();
    Console console{out, r.err, record_key, &r, record_open, &r, false};
    char* argv[] = {const_cast<char*>("lexigard"), name};
    EXPECT_EQ(run_check(2, argv, console), EXIT_UNKNOWN_FOUND);
    std::string output;
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) output.push_back(static_cast<char>(c));
    std::string err;
    std::rewind(r.err);
    for (int c; (c = std::fgetc(r.err)) != EOF;) err.push_back(static_cast<char>(c));
    std::fclose(out);
    std::fclose(r.err);
    std::remove(name);
    EXPECT_GT(expected.size(), 1000u);
    EXPECT_EQ(output, expected);
    EXPECT_NE(err.find(std::to_string(words) + " words processed, "), std::string::npos);
  }
}

}  // namespace
}  // namespace lexigard
