// lexigard-ispell under the real clients: Emacs's ispell and flyspell, and GNU spell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ispell_run.h"

namespace lexigard {
namespace {

using ispell_testing::Result;
using ispell_testing::run_program;
using ispell_testing::read_file;
using ispell_testing::TempDir;
using ispell_testing::write_file;
namespace fs = std::filesystem;

const fs::path SOURCE_DIR = LEXIGARD_SOURCE_DIR;

// Runs a shell command in `dir`, HOME there too; the build's programs come first on the PATH,
// so that the clients find lexigard-ispell by its name and it finds the build's dictionary.
Result shell(const fs::path& dir, const std::string& command) {
  const std::string bin = fs::path(ispell_testing::BINARY).parent_path().string();
  return run_program("/bin/sh", dir, {"-c", command}, "",
                     {"PATH=" + bin + ":/usr/local/bin:/usr/bin:/bin", "HOME=" + dir.string()});
}

// Whether a client is installed. CI installs them and sets LEXIGARD_REQUIRE_CLIENTS, so that
// there a missing one fails instead of skipping.
bool have_client(const char* program, std::string* why) {
  if (shell("/", std::string("command -v ") + program).status == 0) return true;
  *why = std::string(program) + " is not installed (apt-get install " +
         (std::string(program) == "emacs" ? "emacs-nox" : program) + "); .ci/run installs it";
  return false;
}

#define REQUIRE_CLIENT(program)                                              \
  do {                                                                       \
    std::string why;                                                         \
    if (!have_client(program, &why)) {                                       \
      if (std::getenv("LEXIGARD_REQUIRE_CLIENTS") != nullptr) FAIL() << why; \
      GTEST_SKIP() << why;                                                   \
    }                                                                        \
  } while (0)

class Clients : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef LEXIGARD_HAS_BUNDLED_DICT
    GTEST_SKIP() << "the clients run lexigard-ispell with the bundled dictionary";
#endif
  }
  // Emacs in batch mode with the client functions of emacs_client.el; its standard output.
  Result emacs(const std::string& form) {
    // A prompt with no key left would wait for the terminal: the timeout ends such a run.
    const std::string command = "timeout 120 emacs -Q --batch -l '" +
                                (SOURCE_DIR / "tests/ispell/emacs_client.el").string() +
                                "' --eval '" + form + "'";
    return shell(dir.path, command);
  }
  std::string file(const char* name, const std::string& text) {
    write_file(dir.path / name, text);
    return (dir.path / name).string();
  }
  TempDir dir;
};

const std::string SAMPLE = "The recieve of a seperate letter was wierd.\nTeh end.\n";

TEST_F(Clients, EmacsIspellWordOnAKnownAndAMisspelledWord) {
  REQUIRE_CLIENT("emacs");
  const std::string path = file("word.txt", "hello wierd world\n");
  const Result r = emacs("(lexigard-ispell-word \"" + path + "\")");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "correct: hello nil\nincorrect: wierd nil\ncorrect: world nil\n"
            "buffer: hello wierd world\n")
      << r.err;
}

TEST_F(Clients, EmacsFlyspellBufferMarksExactlyTheMisspelledWords) {
  REQUIRE_CLIENT("emacs");
  // A small buffer is checked word by word over -a; one past flyspell-large-region (1000
  // characters) is listed with -l first (which must end with status 0) and each word found
  // checked again over -a.
  std::string large;
  std::string expected_large = "marked:";
  for (int i = 0; i < 30; ++i) {
    large += SAMPLE;
    expected_large += " recieve seperate wierd Teh";
  }
  static const struct { const char* name; } sizes[] = {{"small.txt"}, {"large.txt"}};
  for (const auto& size : sizes) {
    const bool is_large = std::string(size.name) == "large.txt";
    const std::string path = file(size.name, is_large ? large : SAMPLE);
    // The large one with the dictionary named as Emacs names it, which it passes with -d.
    const std::string dictionary = is_large ? "(setq ispell-dictionary \"american\")" : "";
    const Result r =
        emacs("(progn " + dictionary + " (lexigard-flyspell-buffer \"" + path + "\"))");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, (is_large ? expected_large : "marked: recieve seperate wierd Teh") +
                         std::string("\n"))
        << size.name << "\n"
        << r.err;
  }
}

// ispell-buffer: a word accepted for the session (a), one inserted into the personal list (i),
// one left (space). The list is saved, and a new Emacs knows the inserted word alone.
TEST_F(Clients, EmacsIspellBufferWithThePersonalList) {
  REQUIRE_CLIENT("emacs");
  const std::string path =
      file("letter.txt", "The recieve was wierd.\nA seperate recieve, wierd.\n");
  const std::string personal = (dir.path / "personal.words").string();
  Result r = emacs("(lexigard-ispell-buffer \"" + path + "\" \"" + personal + "\" ?a ?i ?\\s)");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "asked: recieve wierd seperate\nkeys left: nil\n") << r.err;
  EXPECT_EQ(read_file(personal), "wierd\n");
  r = emacs("(lexigard-ispell-buffer \"" + path + "\" \"" + personal + "\" ?\\s ?\\s ?\\s ?\\s)");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "asked: recieve seperate recieve\nkeys left: (32)\n") << r.err;
  EXPECT_EQ(read_file(personal), "wierd\n");
}

// GNU spell runs `lexigard-ispell -a` and prints the words of the `#` answers; its -d names a
// personal list, which it passes on with -p.
TEST_F(Clients, GnuSpellPrintsTheMisspelledWords) {
  REQUIRE_CLIENT("spell");
  file("letter.txt", SAMPLE + "caf\xC3\xA9 p\xC3\xA9tqzx.\n");
  file("personal.words", "wierd\n");
  static const struct {
    const char* command;
    const char* out;
  } cases[] = {
      {"spell -i lexigard-ispell letter.txt",
       "recieve\nseperate\nwierd\nTeh\ncaf\np\xC3\xA9tqzx\n"},
      {"spell -i lexigard-ispell -n -o letter.txt",
       "letter.txt:1: recieve\nletter.txt:1: seperate\nletter.txt:1: wierd\nletter.txt:2: Teh\n"
       "letter.txt:3: caf\nletter.txt:3: p\xC3\xA9tqzx\n"},
      {"spell -i lexigard-ispell -d personal.words < letter.txt",
       "recieve\nseperate\nTeh\ncaf\np\xC3\xA9tqzx\n"},
  };
  for (const auto& c : cases) {
    const Result r = shell(dir.path, c.command);
    EXPECT_EQ(r.status, 0) << c.command << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.command << "\n" << r.err;
  }
}

}  // namespace
}  // namespace lexigard
