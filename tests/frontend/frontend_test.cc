// What the front ends share: character counts, word lists, finding and asking the
// dictionaries, and checking text with the place of every word.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "frontend/check_text.h"
#include "frontend/dictionary_set.h"
#include "frontend/personal_words.h"
#include "frontend/utf8.h"
#include "support/child_run.h"
#include "support/fixture_dictionary.h"
#include "verdict/verdict.h"

namespace lexigard {
namespace {

namespace fs = std::filesystem;

using testing::read_file;
using testing::TempDir;

// A second dictionary that knows only "extra".
testing::FixtureFiles extra_dictionary() {
  return testing::make_fixture({"", "e"}, {{}, {{"extra", CASE_LOWER}}});
}

TEST(CodePoints, CountsWellFormedSequencesAndEveryOtherByteAsOne) {
  static const struct {
    const char* text;
    std::size_t expected;
  } cases[] = {
      {"", 0},
      {"plain", 5},
      {"caf\xC3\xA9", 4},  // two-byte sequence
      {"\xE2\x82\xAC"
       "5",
       2},                       // three bytes
      {"\xF0\x9F\x98\x80!", 2},  // four bytes
      {"\x80\xBF", 2},           // stray continuation bytes
      {"\xC0\x80", 2},           // overlong NUL
      {"\xED\xA0\x80", 3},       // a surrogate
      {"\xF4\x90\x80\x80", 4},   // past U+10FFFF
      {"\xE2\x82"
       "a",
       3},  // cut short by a byte that does not belong
      {"\xFF\xFE", 2},
      {"\xE2\x82", 2},  // cut off by the end of the text
  };
  for (const auto& c : cases) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(c.text);
    EXPECT_EQ(count_code_points(p, std::strlen(c.text)), c.expected) << c.text;
  }
}

TEST(CodePoints, StopsBeforeASequenceThatRunsPastTheBytesAtHand) {
  const auto* p = reinterpret_cast<const std::uint8_t*>("ab\xE2\x82");
  std::size_t consumed = 0;
  EXPECT_EQ(count_code_points(p, 4, 4, false, &consumed), 2u);
  EXPECT_EQ(consumed, 2u);
  // A sequence that begins before n and ends after it counts whole.
  const auto* q = reinterpret_cast<const std::uint8_t*>("a\xE2\x82\xAC");
  EXPECT_EQ(count_code_points(q, 2, 4, false, &consumed), 2u);
  EXPECT_EQ(consumed, 4u);
}

TEST(PersonalWords, CaseRulesAreThoseOfDictionaryEntries) {
  PersonalWords words;
  std::string message;
  ASSERT_TRUE(parse_personal_words("# project words\napple\n\n  NASA  \nLaTeX\nMcDonald's\n",
                                   &words, &message))
      << message;
  static const struct {
    const char* word;
    bool known;
  } cases[] = {
      {"apple", true},      {"Apple", true}, {"APPLE", true},    {"aPPle", false}, {"NASA", true},
      {"nasa", false},      {"Nasa", false}, {"LaTeX", true},    {"latex", false}, {"LATEX", true},
      {"McDonald's", true}, {"pear", false}, {"project", false},  // a comment holds no word
  };
  for (const auto& c : cases) {
    EXPECT_EQ(knows_personal_word(words, c.word, std::strlen(c.word)), c.known) << c.word;
  }
}

TEST(PersonalWords, ABadLineIsRefusedWithTheFileTheLineAndTheWord) {
  static const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"good\n2nd\n", "list.txt:2: \"2nd\" does not begin with an ASCII letter"},
      {"ok\n\nfoo-\n", "list.txt:3: \"foo-\" does not end with an ASCII letter"},
      {"two words\n", "list.txt:1: \"two words\" holds whitespace"},
      {"a\nabcdefghijabcdefghijabcdefghijabcdefghijk\n", "list.txt:2: \"abcdefghij"},
      {"caf\xC3\xA9\n", "list.txt:1: \"caf\\xC3\\xA9\" does not end"},
  };
  for (const auto& c : cases) {
    PersonalWords words;
    words.name = "list.txt";
    std::string message;
    EXPECT_FALSE(parse_personal_words(c.text, &words, &message)) << c.text;
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
  }
}

TEST(PersonalWords, AddedWordsAreKnownAndSavedAtomicallyWithTheFilesLines) {
  TempDir dir;
  const fs::path list = dir.path / "words";
  std::ofstream(list) << "# mine\nzork\n";
  chmod(list.c_str(), 0640);
  PersonalWords words;
  std::string message;
  ASSERT_TRUE(read_personal_words(list, &words, &message)) << message;
  EXPECT_FALSE(knows_personal_word(words, "Frotz", 5));
  ASSERT_TRUE(add_personal_word(&words, "frotz", &message));
  ASSERT_TRUE(add_personal_word(&words, "zork", &message));  // held already: not added again
  EXPECT_FALSE(add_personal_word(&words, "-x", &message));
  EXPECT_TRUE(knows_personal_word(words, "Frotz", 5));
  ASSERT_TRUE(save_personal_words(words, list, &message)) << message;
  EXPECT_EQ(read_file(list), "# mine\nzork\nfrotz\n");
  struct stat st = {};
  ASSERT_EQ(stat(list.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // No temporary file is left beside it, and a folder that cannot be written keeps the list.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
  EXPECT_FALSE(save_personal_words(words, (dir.path / "missing" / "words").string(), &message));
  EXPECT_NE(message.find("missing/words"), std::string::npos) << message;
  // A file that cannot be read names itself.
  PersonalWords none;
  EXPECT_FALSE(read_personal_words((dir.path / "nothing").string(), &none, &message));
  EXPECT_NE(message.find("nothing: No such file"), std::string::npos) << message;
}

TEST(DictionaryFolders, OptionsThenTheVariableThenTheBundledOnes) {
  std::string message;
  EXPECT_EQ(dictionary_folders({"a", "b"}, "c:d", &message), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(dictionary_folders({}, "c::d:", &message), (std::vector<std::string>{"c", "d"}));
  // An empty variable names nothing: the bundled ones are taken, or a message says none is.
  const std::vector<std::string> bundled = dictionary_folders({}, "", &message);
  EXPECT_EQ(bundled, bundled_dictionary_folders(running_program()));
  if (bundled.empty()) {
    EXPECT_NE(message.find("no dictionary found"), std::string::npos);
  }
}

TEST(DictionaryFolders, BundledBesideAnInstalledProgramOrInTheBuildTree) {
  TempDir dir;
  const fs::path installed = dir.path / "usr";
  fs::create_directories(installed / "bin");
  EXPECT_TRUE(bundled_dictionary_folders((installed / "bin/prog").string()).empty());
  fs::create_directories(installed / "share/lexigard/en_US");
  EXPECT_EQ(bundled_dictionary_folders((installed / "bin/prog").string()),
            (std::vector<std::string>{(installed / "bin/../share/lexigard/en_US").string()}));
  fs::create_directories(installed / "share/lexigard/en_US-extra");
  EXPECT_EQ(bundled_dictionary_folders((installed / "bin/prog").string()),
            (std::vector<std::string>{(installed / "bin/../share/lexigard/en_US").string(),
                                      (installed / "bin/../share/lexigard/en_US-extra").string()}));
  const fs::path build = dir.path / "build";
  fs::create_directories(build / "bin");
  fs::create_directories(build / "en_US");
  EXPECT_EQ(bundled_dictionary_folders((build / "bin/prog").string()),
            (std::vector<std::string>{(build / "bin/../en_US").string()}));
}

// Two fixture dictionaries in folders of their own.
class SetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main_folder = (dir.path / "main").string();
    extra_folder = (dir.path / "extra").string();
    fs::create_directories(main_folder);
    fs::create_directories(extra_folder);
    testing::write_fixture(main_folder, testing::small_dictionary());
    testing::write_fixture(extra_folder, extra_dictionary());
  }
  TempDir dir;
  std::string main_folder;
  std::string extra_folder;
};

TEST_F(SetTest, AWordIsKnownWhenAnyDictionaryOrListKnowsIt) {
  DictionarySet set;
  std::string message;
  ASSERT_TRUE(load_dictionary_set({main_folder, extra_folder}, &set, &message)) << message;
  PersonalWords mine;
  ASSERT_TRUE(parse_personal_words("zork\n", &mine, &message));
  set.word_lists.push_back(&mine);
  static const struct {
    const char* word;
    bool known;
  } cases[] = {
      {"hello", true}, {"extra", true},    {"Extra", true}, {"zork", true},
      {"Paris", true}, {"paris", true},  // known in another case: accepted, as lexigard does
      {"nasa", true},  {"missing", false}, {"Zork", true},  {"zORK", false},
  };
  for (const auto& c : cases) {
    const std::size_t n = std::strlen(c.word);
    EXPECT_EQ(set_knows_word(&set, c.word, n, word_key(c.word, n)), c.known) << c.word;
  }
}

TEST_F(SetTest, AFolderThatDoesNotLoadIsNamedWithTheLoadersLine) {
  fs::remove(fs::path(extra_folder) / "ram.tab");
  {
    DictionarySet set;
    std::string message;
    EXPECT_FALSE(load_dictionary_set({"/nonexistent/dict"}, &set, &message));
    EXPECT_EQ(message, "/nonexistent/dict: Error opening file bisrch.dat");
  }
  DictionarySet set;
  std::string message;
  EXPECT_FALSE(load_dictionary_set({main_folder, extra_folder}, &set, &message));
  EXPECT_EQ(message, extra_folder + ": Error opening the RAM file");
}

struct Seen {
  std::vector<std::string> words;  // offset:word, a trailing "." for a retried full stop
};
void collect(const CheckedWord& w, void* context) {
  auto* seen = static_cast<Seen*>(context);
  seen->words.push_back(std::to_string(w.offset) + ":" + std::string(w.text, w.length) +
                        (w.full_stop ? "." : "") + (w.known ? "+" : ""));
}

TEST_F(SetTest, UnknownWordsWithTheirOffsets) {
  DictionarySet set;
  std::string message;
  ASSERT_TRUE(load_dictionary_set({main_folder}, &set, &message)) << message;
  const CheckOptions whole{false, false, false};
  const CheckOptions parts{true, true, false};
  static const struct {
    const char* text;
    bool compounds;
    const char* expected;  // the words seen, separated by spaces
  } cases[] = {
      {"hello wrold", false, "6:wrold"},
      {"(Hello), xyzzy.", false, "9:xyzzy."},  // retried with its full stop
      {"e.g. end.", false, ""},                // e.g. known only with its stop
      {"  \"qux\"", false, "3:qux"},
      {"well-known and/or", false, "0:well-known 11:and/or"},
      {"well-known and/or", true, ""},
      {"well-knwon foo/or", true, "5:knwon 11:foo"},
      {"well-kn.own", true, "5:kn.own"},
      {"U.S.-zz.", true, "0:U.S. 5:zz."},  // each part retried as if alone
      {"x-1-hello", true, "0:x"},          // a part without a letter is no part
      {"see https://example.com/a-very-long-path/that-goes-on-past-forty-characters ok", true,
       "0:see 76:ok"},
      {"mail me@example.org or www.example.org", true, "0:mail"},
      {"abcdefghijabcdefghijabcdefghijabcdefghijhello", false,
       "0:abcdefghijabcdefghijabcdefghijabcdefghij"},  // the 41st character begins a token
  };
  for (const auto& c : cases) {
    Seen seen;
    const std::size_t n = std::strlen(c.text);
    check_span(&set, c.compounds ? parts : whole, c.text, n, collect, &seen);
    std::string got;
    for (const std::string& w : seen.words) got += (got.empty() ? "" : " ") + w;
    // "mail" is unknown; its fixture knows none of these words.
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

TEST_F(SetTest, FedInPiecesOfAnySizeTheWordsAndPlacesAreThoseOfTheWhole) {
  DictionarySet set;
  std::string message;
  ASSERT_TRUE(load_dictionary_set({main_folder}, &set, &message)) << message;
  std::string text;
  for (int i = 0; i < 30; ++i) {
    text += "hello wrold e.g. xyzzy. well-knwon\t" + std::string(static_cast<std::size_t>(i), 'a') +
            "\n";
  }
  const CheckOptions options{true, true, true};
  Seen whole;
  std::uint64_t words = 0;
  check_span(&set, options, text.data(), text.size(), collect, &whole, &words);
  EXPECT_EQ(words, 179u);  // five words a line, and the a run of 29 lines
  for (const std::size_t piece : {1u, 3u, 7u, 40u, 41u}) {
    Seen pieces;
    TextCheck check;
    start_new_text(&set);
    start_check(&check, &set, options, collect, &pieces);
    for (std::size_t at = 0; at < text.size(); at += piece) {
      feed_check(&check, text.data() + at, std::min(piece, text.size() - at));
      EXPECT_LE(pending_offset(&check), check.offset);
    }
    end_check(&check);
    EXPECT_EQ(pieces.words, whole.words) << piece;
    EXPECT_EQ(check.words, words);
  }
}

// A long text of words the bundled dictionary knows in several cases, misspellings, full stops,
// compounds, addresses, marked bytes, long words and runs of whitespace, so that the words cut
// from the bit maps come in many batches, across windows, with long-way tokens among them.
std::string mixed_text(std::size_t pieces) {
  static const std::vector<std::string> words = {
      "the", "The", "THE", "tHe", "hello", "Hello", "HELLO", "world", "paris", "Paris", "PARIS",
      "nasa", "NASA", "Nasa", "recieve", "Teh", "e.g.", "etc.", "U.S.", "Mr.", "end.", "xyzzy.",
      "xyzzy...", "well-known", "well-knwon", "and/or", "foo/bar", "extra", "Extra", "EXTRA",
      "zork", "Zork", "zORK", "don't", "(Hello),", "'quoted'", "1984", "--", "caf\xC3\xA9",
      "www.example.org", "WWW.EXAMPLE.ORG", "http://example.com/a-b", "me@example.org", "10:30",
      std::string("a\0b", 3), "internationalization", "Internationalizations.",
      "antidisestablishmentarianism", "abcdefghijklmnop", "abcdefghijklmnopq", "characterization",
      "characterizationx.", std::string(39, 'q'), std::string(40, 'r'), std::string(41, 's'),
      "a", "I", "x."};
  static const std::vector<std::string> spaces = {" ", " ", " ", "\n", "\t", "  ", "\r\n",
                                                  std::string(70, ' ')};
  std::mt19937 rng(2024);
  std::uniform_int_distribution<std::size_t> word(0, words.size() - 1);
  std::uniform_int_distribution<std::size_t> space(0, spaces.size() - 1);
  std::string text;
  for (std::size_t i = 0; i < pieces; ++i) {
    text += words[word(rng)];
    text += spaces[space(rng)];
  }
  return text;
}

// The words a check hands over, each with the found_case that the first record holds then, which
// the next word's verdict starts from.
struct SeenWithState {
  Seen seen;
  const DictionarySet* set;
};
void collect_with_state(const CheckedWord& w, void* context) {
  auto* s = static_cast<SeenWithState*>(context);
  collect(w, &s->seen);
  if (!s->set->records.empty()) {
    s->seen.words.back() += " " + std::to_string(s->set->records[0]->found_case);
  }
}

// The words seen and the counts of a check of the text fed in pieces of `piece` bytes (the
// whole text at once when 0), from a new text's state, and what each record is left with for
// the words after: its recent-word cache and found_case.
struct CheckResult {
  std::vector<std::string> words;
  std::uint64_t checked;
  std::uint64_t unknown;
  std::vector<std::array<std::uint32_t, CACHE_SLOTS>> caches;
  std::vector<int> found_cases;
};
CheckResult check_in_pieces(DictionarySet* set, const CheckOptions& options,
                            const std::string& text, std::size_t piece) {
  SeenWithState seen{{}, set};
  TextCheck check;
  start_new_text(set);
  start_check(&check, set, options, collect_with_state, &seen);
  if (piece == 0) piece = text.size();
  for (std::size_t at = 0; at < text.size(); at += piece) {
    feed_check(&check, text.data() + at, std::min(piece, text.size() - at));
  }
  end_check(&check);
  CheckResult result{seen.seen.words, check.words, check.unknown, {}, {}};
  for (const LoadedDictionary& record : set->records) {
    result.caches.push_back(record->cache);
    result.found_cases.push_back(record->found_case);
  }
  return result;
}

TEST_F(SetTest, WordsCutInBatchesAreCheckedAsTheByteLoopChecksThem) {
  const fs::path bundled = testing::bundled_dictionary();
  if (!fs::exists(bundled / "disk.tab")) GTEST_SKIP() << "no bundled dictionary in " << bundled;
  PersonalWords mine;
  std::string message;
  ASSERT_TRUE(parse_personal_words("zork\nxyzzy\n", &mine, &message)) << message;
  // Fed a byte at a time, every token reaches the end of the bytes fed and so is taken by the
  // byte loop, word by word: what the batches must give again.
  const std::string text = mixed_text(12000);
  static const struct {
    const char* name;
    bool bundled;
    bool extra;  // a second record
    bool list;   // the word list
  } sets[] = {
      {"bundled", true, false, false},
      {"bundled+extra+list", true, true, true},
      {"list alone", false, false, true},
  };
  static const CheckOptions options[] = {
      {false, false, false}, {true, true, false}, {true, true, true}, {false, true, true}};
  for (const auto& s : sets) {
    DictionarySet set;
    std::vector<std::string> folders;
    if (s.bundled) folders.push_back(bundled.string());
    if (s.extra) folders.push_back(extra_folder);
    ASSERT_TRUE(load_dictionary_set(folders, &set, &message)) << message;
    if (s.list) set.word_lists.push_back(&mine);
    for (const CheckOptions& o : options) {
      const std::string name = std::string(s.name) + " compounds " + std::to_string(o.compounds) +
                               " addresses " + std::to_string(o.skip_addresses) + " known " +
                               std::to_string(o.report_known);
      const CheckResult bytes = check_in_pieces(&set, o, text, 1);
      ASSERT_GT(bytes.unknown, 0u) << name;
      if (s.bundled) {
        ASSERT_LT(bytes.unknown, bytes.checked / 2) << name;
      }
      for (const std::size_t piece : {0u, 7u, 64u, 4095u, 4097u, 65536u}) {
        const CheckResult got = check_in_pieces(&set, o, text, piece);
        EXPECT_EQ(got.words, bytes.words) << name << ", pieces of " << piece;
        EXPECT_EQ(got.checked, bytes.checked) << name << ", pieces of " << piece;
        EXPECT_EQ(got.unknown, bytes.unknown) << name << ", pieces of " << piece;
        EXPECT_TRUE(got.caches == bytes.caches) << name << ", pieces of " << piece;
        EXPECT_EQ(got.found_cases, bytes.found_cases) << name << ", pieces of " << piece;
      }
    }
  }
}

TEST(LooksLikeAddress, URLsAndMailAddresses) {
  static const struct {
    const char* token;
    bool address;
  } cases[] = {
      {"https://example.com", true},
      {"<http://x.y>", true},
      {"git+ssh://host", true},
      {"www.example.org", true},
      {"mailto:me", true},
      {"me@example.org", true},
      {"(me@example.org),", true},
      {"://nothing", false},
      {"[a](http://x)", true},
      {"@home", false},
      {"me@home", false},
      {"a@b.", false},
      {"plain", false},
      {"e.g.", false},
      {"and/or", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(looks_like_address(c.token, std::strlen(c.token)), c.address) << c.token;
  }
}

}  // namespace
}  // namespace lexigard
