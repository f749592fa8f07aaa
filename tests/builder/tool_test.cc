// lexigard-dict's command line, run in-process on files in a temporary folder.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "builder/dict_tool.h"
#include "builder_helpers.h"

namespace lexigard {
namespace {

namespace fs = std::filesystem;

// Drives the dictionary tool's build, dump and verify commands and checks their exit status, their
// two output streams and the files they leave on disk. A test gets a fresh folder from its
// fixture, writes word lists there, passes argument lists to `run`, and reads the result back,
// mostly through a later dump or verify, so a build has to come first. `run` calls the tool inside
// the test process and captures its streams; `run_in_child` wraps the same call in a fork, for
// builds that are to be killed or held to a resource limit. The folder on disk is the only state
// the parent and the child share once they have split.
struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// Takes over `f`: the stream is closed here, which also deletes a file made by tmpfile, so it can
// be read only once. The rewind is needed because the tool leaves the position at the end of what
// it wrote.
std::string read_stream(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  // `c` stays an int until it has been compared, so that a byte 0xFF is not mistaken for EOF.
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) s += static_cast<char>(c);
  std::fclose(f);
  return s;
}

// `args` is taken by value because the program name is put in front of it; callers pass only what
// follows the name, and an empty list gives an argc of 1.
ToolRun run(std::vector<std::string> args, const BuildStepHook& at_step = {}) {
  args.insert(args.begin(), "lexigard-dict");
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, which must not grow or change from here until
  // the tool returns.
  for (auto& a : args) argv.push_back(a.data());
  // The null closes the array as in main's argv. It is not counted: argc comes from `args`, not
  // from `argv`.
  argv.push_back(nullptr);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = run_dict_tool(static_cast<int>(args.size()), argv.data(), out, err, at_step);
  return ToolRun{status, read_stream(out), read_stream(err)};
}

// Runs the tool in a child process, which `at_step` may end, after `prepare` has set the
// child up; returns the wait status. The child's messages go to `err_path`.
int run_in_child(const std::vector<std::string>& args, const BuildStepHook& at_step,
                 const std::function<void()>& prepare, const std::string& err_path) {
  // The child works on a copy of the parent's memory: whatever `at_step` or `prepare` changes
  // there, counters included, stays unseen by the parent. Only the files and the wait status come
  // back.
  const pid_t pid = fork();
  if (pid == 0) {
    if (prepare) prepare();
    const ToolRun r = run(args, at_step);
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // `_exit`. When `at_step` kills the child, this line is not reached and `err_path` keeps
    // whatever it held before.
    std::ofstream(err_path) << r.err;
    // `_exit` rather than a return or exit: the child must not go on running the test, remove the
    // shared folder in TearDown, or flush its copy of the parent's buffered output.
    _exit(r.status);
  }
  int status = 0;
  // The status is the raw one and has to be taken apart with WIFEXITED, WIFSIGNALED and their
  // companions. Waiting also ensures that the child has stopped touching the files before the
  // caller looks at them.
  waitpid(pid, &status, 0);
  return status;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Lists one level only, hidden names included, so a temporary left behind shows up in a
// comparison. Throws if `dir` does not exist.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

// Compared for equality with a folder's names, so an extra file fails a test just as a missing one
// does.
const std::set<std::string> DATA_FILES = {"bisrch.dat", "comp.dat", "disk.tab", "ram.tab"};

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time in separate
    // processes out of each other's folders.
    dir_ = fs::temp_directory_path() /
           ("lexigard-dict-test-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so an interrupted earlier run may have left a folder of this name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Replaces a file that already exists. `name` may lead into a subfolder, which must be there
  // already. Returns the full path, ready to use as an argument.
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(Tool, BuildDumpVerify) {
  // The six lines give six entries: "cable" and "Cable" share a text but differ in case class. The
  // dump shows each text in small letters with its class beside it, so "McDonald" comes out as
  // "mcdonald", mixed.
  const std::string words = write("words.txt", "cable\nCable\napple\nNASA\nMcDonald\nMr.\n");
  const ToolRun b = run({"build", "--words", words, "--out", path("dict")});
  ASSERT_EQ(b.status, DICT_OK) << b.err;
  EXPECT_NE(b.err.find("words asked for:    6"), std::string::npos) << b.err;
  EXPECT_NE(b.err.find("words left out:     0"), std::string::npos) << b.err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path("dict"))) names.push_back(e.path().filename());
  // A directory iterator promises no order, so the names are sorted before they are compared.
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
  // Opened for reading as well as writing: with `out` alone the file would be truncated, and the
  // damage would no longer be a single byte.
  std::fstream disk(path("dict") + "/disk.tab", std::ios::in | std::ios::out | std::ios::binary);
  disk.seekp(0);
  disk.put(0x7F);  // a count of decoded bytes far beyond the codes
  // Closing flushes the byte; the runs below open the file afresh and must find it there.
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
  // The four data files and nothing else: the refused build left no partial file among them.
  EXPECT_EQ(std::distance(fs::directory_iterator(path("dict")), fs::directory_iterator()), 4);
}

TEST_F(Tool, ReportListsTheWordsLeftOut) {
  // The fixed seed gives the same words on every run. The list has to be too much for the
  // dictionary to take whole, as the test needs at least one word left out.
  std::mt19937 rng(5);
  const std::string words =
      write("words.txt", testing::join_lines(testing::random_words(&rng, 60000, 16)));
  const ToolRun b =
      run({"build", "--words", words, "--report", path("out.txt"), "--out", path("dict")});
  ASSERT_EQ(b.status, DICT_OK) << b.err;
  std::ifstream report(path("out.txt"));
  // The report holds one word to a line, so its line count must equal the number in the build's
  // summary.
  int lines = 0;
  for (std::string line; std::getline(report, line);) ++lines;
  EXPECT_GT(lines, 0);
  EXPECT_NE(b.err.find("words left out:     " + std::to_string(lines)), std::string::npos) << b.err;
  // The full list verifies although some of its words are absent, because the report names them as
  // exceptions.
  const ToolRun v = run({"verify", path("dict"), "--words", words, "--except", path("out.txt")});
  EXPECT_EQ(v.status, DICT_OK) << v.out;
}

// A report path that names an input (by its path or as the same file) or lies in the folder a
// build replaces is refused before anything is written; one that is a link is written
// through it.
TEST_F(Tool, ReportThatWouldOverwriteAnInputIsRefused) {
  const std::string words = write("words.txt", "apple\n");
  const std::string freq = write("freq.txt", "apple 10\n");
  ASSERT_EQ(run({"build", "--words", words, "--out", path("dict")}).status, DICT_OK);
  const std::string old_dump = run({"dump", path("dict")}).out;
  // The target is relative, so it is resolved from the link's own folder, whatever the working
  // directory is.
  fs::create_symlink("words.txt", path("link.txt"));
  // A hard link has no target to follow; only the identity of the file shows that it is the word
  // list.
  fs::create_hard_link(words, path("hard.txt"));
  // Taken once the inputs and links exist, so that any name a refused build adds makes the sets
  // differ.
  const std::set<std::string> before = names_in(dir_.string());
  static const struct {
    const char* report;
    const char* message;
  } cases[] = {
      {"words.txt", "names the same file as --words"},
      {"freq.txt", "names the same file as --freq"},
      {"link.txt", "names the same file as --words"},
      {"hard.txt", "names the same file as --words"},
      {"missing/../words.txt", "names the same file as --words"},
      {"dict/left-out.txt", "lies in --out"},
      {"dict/disk.tab", "lies in --out"},
      {"dict", "Is a directory"},
  };
  for (const auto& c : cases) {
    const ToolRun b = run({"build", "--words", words, "--freq", freq, "--report", path(c.report),
                           "--out", path("dict")});
    EXPECT_EQ(b.status, DICT_TROUBLE) << c.report;
    EXPECT_NE(b.err.find(c.message), std::string::npos) << c.report << ": " << b.err;
    EXPECT_EQ(slurp(words), "apple\n") << c.report;
    EXPECT_EQ(slurp(freq), "apple 10\n") << c.report;
    EXPECT_EQ(run({"dump", path("dict")}).out, old_dump) << c.report;
    EXPECT_EQ(names_in(dir_.string()), before) << c.report;
    EXPECT_EQ(names_in(path("dict")), DATA_FILES) << c.report;
  }
  // A report that is a link is written through it.
  write("kept.txt", "old report\n");
  fs::create_symlink("kept.txt", path("report.txt"));
  const ToolRun b = run({"build", "--words", words, "--freq", freq, "--report",
                         path("report.txt"), "--out", path("dict")});
  ASSERT_EQ(b.status, DICT_OK) << b.err;
  // Renaming a finished report onto this path would have put a plain file in place of the link.
  EXPECT_TRUE(fs::is_symlink(path("report.txt")));
  // "apple" fits, so no word is left out and the new report is empty; the old text is gone from
  // the link's target.
  EXPECT_EQ(slurp(path("kept.txt")), "");
}

// A build that fails while it writes the dictionary (here a file-size limit below disk.tab's
// size) leaves the old report, the old dictionary and no temporary behind.
TEST_F(Tool, FailedWriteKeepsTheOldReportAndDictionary) {
  ASSERT_EQ(run({"build", "--words", write("old.txt", "apple\n"), "--out", path("dict")}).status,
            DICT_OK);
  write("report.txt", "old report\n");
  const std::set<std::string> before = names_in(dir_.string());
  // A child is used because the limit and the ignored signal would otherwise stay in force for the
  // tests that follow.
  const int status = run_in_child(
      {"build", "--words", write("new.txt", "cherry\n"), "--report", path("report.txt"), "--out",
       path("dict")},
      {},
      [] {
        // By default this signal ends the process. Ignored, it lets the write fail with EFBIG,
        // which the tool can report as "File too large".
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
      },
      path("err.txt"));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), DICT_TROUBLE);
  EXPECT_NE(slurp(path("err.txt")).find("disk.tab: File too large"), std::string::npos)
      << slurp(path("err.txt"));
  EXPECT_EQ(slurp(path("report.txt")), "old report\n");
  EXPECT_EQ(run({"dump", path("dict")}).out, "apple\tlower\n");
  std::set<std::string> after = names_in(dir_.string());
  // The test itself made these two after `before` was taken: the word list while the arguments
  // were built, the messages in the child. Any other new name would be the tool's.
  after.erase("new.txt");
  after.erase("err.txt");
  EXPECT_EQ(after, before);
}

// The build is killed after each step of putting the new dictionary in place, in turn, until
// it runs to its end: each time --out holds the old dictionary or the new one, whole, and the
// report changes only once the new dictionary is in place.
TEST_F(Tool, KilledBuildLeavesTheOldDictionaryOrTheNewOneWhole) {
  const std::string old_words = write("old.txt", "apple\nbanana\n");
  const std::string new_words = write("new.txt", "cherry\nCherry\ndate\nNASA\n");
  const std::string old_dump = "apple\tlower\nbanana\tlower\n";
  const std::string new_dump = "cherry\tlower\ncherry\tcapital\ndate\tlower\nnasa\tupper\n";
  int killed = 0;
  std::set<std::string> seen;
  // Round n kills the build at its nth call of the hook. Twelve calls (1 + 4 + 1 + 4 + 1 + 1) make
  // twelve killed rounds, and the thirteenth runs to its end and breaks out. The bound only stops
  // the loop if that never happens.
  for (int step = 1; step < 100; ++step) {
    // Each round starts again from the old dictionary and report, since the round before may have
    // put the new ones in place.
    fs::remove_all(path("dict"));
    ASSERT_EQ(run({"build", "--words", old_words, "--out", path("dict")}).status, DICT_OK);
    write("report.txt", "old report\n");
    int calls = 0;
    const int status = run_in_child(
        {"build", "--words", new_words, "--report", path("report.txt"), "--out", path("dict")},
        [&calls, step](const char*) {
          // SIGKILL cannot be caught, so the build gets no chance to clean up. `calls` grows in
          // the child's copy alone; the parent's stays 0.
          if (++calls == step) raise(SIGKILL);
        },
        {}, path("err.txt"));
    EXPECT_EQ(names_in(path("dict")), DATA_FILES) << "step " << step;
    const ToolRun v = run({"verify", path("dict")});
    EXPECT_EQ(v.status, DICT_OK) << "step " << step << ": " << v.out;
    const std::string dump = run({"dump", path("dict")}).out;
    const std::string report = slurp(path("report.txt"));
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
      ++killed;
      EXPECT_TRUE(dump == old_dump || dump == new_dump) << "step " << step << ": " << dump;
      // The new dictionary beside the old report is allowed, as a kill between the exchange and
      // the report's renaming leaves them so. An empty report beside the old dictionary is not.
      EXPECT_TRUE(report == "old report\n" || (dump == new_dump && report.empty()))
          << "step " << step << ": " << report;
      seen.insert(dump == old_dump ? "old" : "new");
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), DICT_OK) << slurp(path("err.txt"));
    EXPECT_EQ(dump, new_dump);
    EXPECT_EQ(report, "");
    break;
  }
  // The report, four files written, the exchange, four old files and their folder removed,
  // the report renamed.
  EXPECT_EQ(killed, 12);
  // Both outcomes must have occurred, which shows that kills fell on either side of the exchange.
  EXPECT_EQ(seen, (std::set<std::string>{"old", "new"}));
}

// --out is replaced as a whole folder: through a link to it, keeping its permissions, created
// with its parents when missing; a folder holding a file of the user's, or a file, is refused
// and kept as it is.
TEST_F(Tool, OutFolderIsReplacedWholeOrRefused) {
  const std::string words = write("words.txt", "apple\n");
  const std::string more = write("more.txt", "apple\npear\n");
  ASSERT_EQ(run({"build", "--words", words, "--out", path("dict")}).status, DICT_OK);
  // A mode that a newly made folder would not usually get, so that finding it again after the
  // rebuild shows it was carried over.
  fs::permissions(path("dict"), fs::perms(0750));

  write("dict/notes.txt", "mine\n");
  ToolRun b = run({"build", "--words", more, "--out", path("dict")});
  EXPECT_EQ(b.status, DICT_TROUBLE);
  EXPECT_NE(b.err.find("dict holds notes.txt, which is not a data file"), std::string::npos)
      << b.err;
  EXPECT_EQ(slurp(path("dict/notes.txt")), "mine\n");
  EXPECT_EQ(run({"dump", path("dict")}).out, "apple\tlower\n");
  // With the foreign file gone, the folder can be replaced again, as the next builds need.
  fs::remove(path("dict/notes.txt"));

  fs::create_symlink("dict", path("link"));
  b = run({"build", "--words", more, "--out", path("link")});
  ASSERT_EQ(b.status, DICT_OK) << b.err;
  EXPECT_TRUE(fs::is_symlink(path("link")));
  EXPECT_EQ(run({"dump", path("dict")}).out, "apple\tlower\npear\tlower\n");
  EXPECT_EQ(fs::status(path("dict")).permissions(), fs::perms(0750));
  EXPECT_EQ(names_in(path("dict")), DATA_FILES);

  // The trailing slash leaves an empty last component, yet "c" must be taken as the folder to
  // make, along with its missing parents.
  b = run({"build", "--words", words, "--out", path("a/b/c/")});
  ASSERT_EQ(b.status, DICT_OK) << b.err;
  EXPECT_EQ(run({"dump", path("a/b/c")}).out, "apple\tlower\n");
  // The new folder has no sibling: nothing used on the way to building it stays beside it.
  EXPECT_EQ(names_in(path("a/b")), std::set<std::string>{"c"});

  b = run({"build", "--words", words, "--out", words});
  EXPECT_EQ(b.status, DICT_TROUBLE);
  EXPECT_NE(b.err.find("Not a directory"), std::string::npos) << b.err;
  EXPECT_EQ(slurp(words), "apple\n");
  EXPECT_EQ(names_in(dir_.string()),
            (std::set<std::string>{"a", "dict", "link", "more.txt", "words.txt"}));
}

TEST_F(Tool, CommandLineMistakes) {
  // The arguments leave out the program name, which `run` adds. `message` need only occur
  // somewhere in the error output.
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
  // Help that was asked for goes to the output stream with DICT_OK, while the mistakes above go to
  // the error stream.
  const ToolRun r = run({"--help"});
  EXPECT_EQ(r.status, DICT_OK);
  for (const char* s : {"build --words FILE", "--freq FILE", "--report FILE", "--out DIR",
                        "dump DIR", "verify DIR", "--except FILE", "Exit status"}) {
    EXPECT_NE(r.out.find(s), std::string::npos) << s;
  }
}

}  // namespace
}  // namespace lexigard
