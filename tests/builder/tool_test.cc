// lexigard-dict's command line, run in-process on files in a temporary folder.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "builder/dict_tool.h"
#include "builder_helpers.h"

namespace lexigard {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

std::string read_stream(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) s += static_cast<char>(c);
  std::fclose(f);
  return s;
}

ToolRun run(std::vector<std::string> args) {
  args.insert(args.begin(), "lexigard-dict");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = run_dict_tool(static_cast<int>(args.size()), argv.data(), out, err);
  return ToolRun{status, read_stream(out), read_stream(err)};
}

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("lexigard-dict-test-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(Tool, BuildDumpVerify) {
  const std::string words = write("words.txt", "cable\nCable\napple\nNASA\nMcDonald\nMr.\n");
  const ToolRun b = run({"build", "--words", words, "--out", path("dict")});
  ASSERT_EQ(b.status, DICT_OK) << b.err;
  EXPECT_NE(b.err.find("words asked for:    6"), std::string::npos) << b.err;
  EXPECT_NE(b.err.find("words left out:     0"), std::string::npos) << b.err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path("dict"))) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"bisrch.dat", "comp.dat", "disk.tab", "ram.tab"}));

  const ToolRun d = run({"dump", path("dict")});
  EXPECT_EQ(d.status, DICT_OK) << d.err;
  EXPECT_EQ(
      d.out,
      "apple\tlower\ncable\tlower\ncable\tcapital\nmcdonald\tmixed\nmr.\tcapital\nnasa\tupper\n");

  const ToolRun v = run({"verify", path("dict"), "--words", words});
  EXPECT_EQ(v.status, DICT_OK) << v.out;
  EXPECT_NE(v.out.find("sound, 6 entries, every word of the list accepted"), std::string::npos);

  const ToolRun w = run({"verify", path("dict"), "--words", write("more.txt", "apple\npear\n")});
  EXPECT_EQ(w.status, DICT_FAULTS);
  EXPECT_NE(w.out.find("line 2: \"pear\" is not accepted"), std::string::npos) << w.out;
}

TEST_F(Tool, VerifyReportsDamageAndDumpRefusesIt) {
  const std::string words = write("words.txt", "apple\nbanana\n");
  ASSERT_EQ(run({"build", "--words", words, "--out", path("dict")}).status, DICT_OK);
  std::fstream disk(path("dict") + "/disk.tab", std::ios::in | std::ios::out | std::ios::binary);
  disk.seekp(0);
  disk.put(0x7F);  // a count of decoded bytes far beyond the codes
  disk.close();
  const ToolRun v = run({"verify", path("dict")});
  EXPECT_EQ(v.status, DICT_FAULTS);
  EXPECT_NE(v.out.find("disk.tab block 0: its count of decoded bytes"), std::string::npos) << v.out;
  EXPECT_EQ(run({"dump", path("dict")}).status, DICT_TROUBLE);
}

TEST_F(Tool, RefusedBuildWritesNothingAndKeepsTheOldDictionary) {
  ASSERT_EQ(run({"build", "--words", write("good.txt", "apple\n"), "--out", path("dict")}).status,
            DICT_OK);
  const ToolRun b =
      run({"build", "--words", write("bad.txt", "apple\n2nd\n"), "--out", path("dict")});
  EXPECT_EQ(b.status, DICT_TROUBLE);
  EXPECT_NE(b.err.find("line 2: \"2nd\" does not begin with an ASCII letter"), std::string::npos)
      << b.err;
  EXPECT_NE(b.err.find("no dictionary written"), std::string::npos);
  EXPECT_EQ(run({"dump", path("dict")}).out, "apple\tlower\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(path("dict")), fs::directory_iterator()), 4);
}

TEST_F(Tool, ReportListsTheWordsLeftOut) {
  std::mt19937 rng(5);
  const std::string words =
      write("words.txt", testing::join_lines(testing::random_words(&rng, 60000, 16)));
  const ToolRun b =
      run({"build", "--words", words, "--report", path("out.txt"), "--out", path("dict")});
  ASSERT_EQ(b.status, DICT_OK) << b.err;
  std::ifstream report(path("out.txt"));
  int lines = 0;
  for (std::string line; std::getline(report, line);) ++lines;
  EXPECT_GT(lines, 0);
  EXPECT_NE(b.err.find("words left out:     " + std::to_string(lines)), std::string::npos) << b.err;
  const ToolRun v = run({"verify", path("dict"), "--words", words, "--except", path("out.txt")});
  EXPECT_EQ(v.status, DICT_OK) << v.out;
}

TEST_F(Tool, CommandLineMistakes) {
  static const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no command given"},
      {{"bild"}, "unknown command bild"},
      {{"build", "--out", "x"}, "build needs --words FILE"},
      {{"build", "--words", "x"}, "build needs --out DIR"},
      {{"build", "--words"}, "option --words needs a value"},
      {{"build", "--words", "a", "--words", "b", "--out", "c"}, "option --words given twice"},
      {{"build", "--word", "a"}, "unknown option --word"},
      {{"dump"}, "dump needs one DIR"},
      {{"verify", "a", "b"}, "verify needs one DIR"},
      {{"verify", "a", "--except", "b"}, "--except needs --words FILE"},
      {{"build", "--words", "/nonexistent/words", "--out", "x"}, "cannot open /nonexistent/words"},
      {{"dump", "/nonexistent"}, "cannot open /nonexistent/bisrch.dat"},
  };
  for (const auto& c : cases) {
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, DICT_TROUBLE) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST_F(Tool, HelpNamesEverySubcommandAndOption) {
  const ToolRun r = run({"--help"});
  EXPECT_EQ(r.status, DICT_OK);
  for (const char* s : {"build --words FILE", "--freq FILE", "--report FILE", "--out DIR",
                        "dump DIR", "verify DIR", "--except FILE", "Exit status"}) {
    EXPECT_NE(r.out.find(s), std::string::npos) << s;
  }
}

}  // namespace
}  // namespace lexigard
