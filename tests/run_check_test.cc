// The checking run in-process, with its console replaced: the order of its phases.
#include "driver/run_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixture_dictionary.h"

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

struct Run {
  int status;
  Recorder recorder;
};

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
const long TITLE_BYTES = static_cast<long>(
    std::string("\t\t\t\tLEXIGUARD\n\t\t    The ultimate in spelling verifiers!\n\n").size() + 28 +
    std::string("Press any key to continue.").size());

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

}  // namespace
}  // namespace lexigard
