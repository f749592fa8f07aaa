// Gigabytes of text streamed through a FIFO, generated as they are written: the run keeps up
// and its peak memory does not grow with the input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "binary_run.h"

namespace lexigard::hostile {
namespace {

constexpr std::size_t CHUNK = 1 << 20;
constexpr int KNOWN_PER_CHUNK = 64;
constexpr int UNKNOWN_PER_CHUNK = 20;

// One mebibyte of text: known and unknown words, then long tokens without letters (which the
// scan reads and drops) up to the end, which is a newline.
std::string make_chunk() {
  std::string chunk;
  for (int i = 0; i < KNOWN_PER_CHUNK; ++i) chunk += (i % 2 == 0) ? "hello " : "World, ";
  for (int i = 0; i < UNKNOWN_PER_CHUNK; ++i) chunk += "xyzzy.\r\n";
  const std::string filler = "0123456789-0123456789-0123456789-012345 ";
  while (chunk.size() + filler.size() < CHUNK) chunk += filler;
  chunk.resize(CHUNK - 1, ' ');
  chunk += '\n';
  return chunk;
}

// The peak resident memory of a running process, from /proc; 0 when it cannot be read.
long peak_rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

struct StreamRun {
  RunResult result;
  long early_peak_kib = 0;  // peak RSS once EARLY_MIB have gone through
  long late_peak_kib = 0;   // peak RSS once everything has been written
  double seconds = 0;
};

constexpr std::size_t EARLY_MIB = 8;

// Streams `mebibytes` chunks into the binary through a FIFO. The peak RSS is read from the
// running process itself: the peak that wait4 reports would include the test process that the
// child was forked from.
StreamRun stream(std::size_t mebibytes) {
  TempDir dir;
  write_dictionary(dir.path);
  const fs::path fifo = dir.path / "stream";
  if (mkfifo(fifo.c_str(), 0666) != 0) std::abort();
  RunOptions options;
  options.dir = dir.path;
  options.args = {"stream"};
  options.timeout_seconds = 900;
  StreamRun run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = start_binary(options);
  const int fd = open(fifo.c_str(), O_WRONLY);
  const std::string chunk = make_chunk();
  fcntl(fd, F_SETPIPE_SZ, static_cast<int>(CHUNK));
  for (std::size_t m = 0; fd >= 0 && m < mebibytes; ++m) {
    if (m == EARLY_MIB) run.early_peak_kib = peak_rss_kib(pid);
    std::size_t written = 0;
    while (written < chunk.size()) {
      const ssize_t n = write(fd, chunk.data() + written, chunk.size() - written);
      if (n <= 0) break;  // the run went away; its result tells why
      written += static_cast<std::size_t>(n);
    }
    if (written < chunk.size()) break;
  }
  // The run cannot end before the FIFO is closed: it is still there to be measured.
  run.late_peak_kib = peak_rss_kib(pid);
  if (fd >= 0) close(fd);
  run.result = finish_binary(pid, options);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

void expect_counts(const StreamRun& run, std::size_t mebibytes) {
  const RunResult& r = run.result;
  EXPECT_FALSE(r.hung);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.memcheck, "");
  EXPECT_EQ(r.exit_status, 1);
  const unsigned long long m = mebibytes;
  EXPECT_TRUE(
      ends_with_statistics(r.err, m * (KNOWN_PER_CHUNK + UNKNOWN_PER_CHUNK), m * UNKNOWN_PER_CHUNK))
      << r.err.substr(r.err.size() > 200 ? r.err.size() - 200 : 0);
  EXPECT_EQ(r.out.size(), m * UNKNOWN_PER_CHUNK * std::string("xyzzy.\n").size());
}

TEST(HostileStream, GigabytesInConstantMemory) {
  signal(SIGPIPE, SIG_IGN);
  const std::size_t mebibytes = under_memcheck() ? 24 : LEXIGARD_STREAM_MIB;
  const StreamRun run = stream(mebibytes);
  expect_counts(run, mebibytes);
  std::printf(
      "%zu MiB in %.2f s (%.0f MiB/s); peak RSS %ld KiB after %zu MiB, %ld KiB at the end\n",
      mebibytes, run.seconds, static_cast<double>(mebibytes) / run.seconds, run.early_peak_kib,
      EARLY_MIB, run.late_peak_kib);
  if (under_memcheck()) {
    std::printf("peak RSS is valgrind's own under memcheck and is not compared\n");
    return;
  }
  ASSERT_GT(run.early_peak_kib, 0);
  // Nothing is held per word or per byte: after the first mebibytes the peak stays put.
  EXPECT_LE(run.late_peak_kib, run.early_peak_kib + 256);
}

// lexigard-lint reads a line of gigabytes from a pipe in the memory of a short text, and counts
// the column of the word at its end in full.
TEST(HostileStream, LintReadsALineOfGigabytesInConstantMemory) {
  signal(SIGPIPE, SIG_IGN);
  const std::size_t mebibytes = under_memcheck() ? 24 : LEXIGARD_STREAM_MIB / 2;
  TempDir dir;
  write_dictionary(dir.path);
  const fs::path fifo = dir.path / "stream";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  RunOptions options;
  options.binary = LEXIGARD_LINT_BINARY;
  options.dir = dir.path;
  options.args = {"-d", dir.path.string(), "-"};
  options.stdin_path = fifo.string();
  options.timeout_seconds = 900;
  const pid_t pid = start_binary(options);
  const int fd = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  fcntl(fd, F_SETPIPE_SZ, static_cast<int>(CHUNK));
  std::string chunk;
  while (chunk.size() < CHUNK) chunk += "hello world the ";  // no newline anywhere
  long early_peak_kib = 0;
  bool written = true;
  for (std::size_t m = 0; written && m < mebibytes; ++m) {
    if (m == EARLY_MIB) early_peak_kib = peak_rss_kib(pid);
    for (std::size_t at = 0; written && at < chunk.size();) {
      const ssize_t n = write(fd, chunk.data() + at, chunk.size() - at);
      written = n > 0;
      at += written ? static_cast<std::size_t>(n) : 0;
    }
  }
  written = written && write(fd, "wrold", 5) == 5;
  const long late_peak_kib = peak_rss_kib(pid);
  close(fd);
  const RunResult r = finish_binary(pid, options);
  EXPECT_TRUE(written);
  EXPECT_FALSE(r.hung);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.memcheck, "");
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(r.out, "-:1:" + std::to_string(mebibytes * CHUNK + 1) + ": wrold\n");
  std::printf("%zu MiB on one line; peak RSS %ld KiB after %zu MiB, %ld KiB at the end\n",
              mebibytes, early_peak_kib, EARLY_MIB, late_peak_kib);
  if (under_memcheck()) return;
  ASSERT_GT(early_peak_kib, 0);
  EXPECT_LE(late_peak_kib, early_peak_kib + 256);
}

}  // namespace
}  // namespace lexigard::hostile
