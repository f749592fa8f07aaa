// Gigabytes of text streamed through a FIFO, generated as they are written: the run keeps up
// and its peak memory does not grow with the input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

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

struct StreamRun {
  RunResult result;
  double seconds = 0;
};

// Streams `mebibytes` chunks into the binary through a FIFO.
StreamRun stream(std::size_t mebibytes) {
  TempDir dir;
  write_dictionary(dir.path);
  const fs::path fifo = dir.path / "stream";
  if (mkfifo(fifo.c_str(), 0666) != 0) std::abort();
  RunOptions options;
  options.dir = dir.path;
  options.args = {"stream"};
  options.timeout_seconds = 900;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = start_binary(options);
  const int fd = open(fifo.c_str(), O_WRONLY);
  const std::string chunk = make_chunk();
  fcntl(fd, F_SETPIPE_SZ, static_cast<int>(CHUNK));
  for (std::size_t m = 0; fd >= 0 && m < mebibytes; ++m) {
    std::size_t written = 0;
    while (written < chunk.size()) {
      const ssize_t n = write(fd, chunk.data() + written, chunk.size() - written);
      if (n <= 0) break;  // the run went away; its result tells why
      written += static_cast<std::size_t>(n);
    }
    if (written < chunk.size()) break;
  }
  if (fd >= 0) close(fd);
  StreamRun run;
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
  const std::size_t large = under_memcheck() ? 24 : LEXIGARD_STREAM_MIB;
  const std::size_t small = 8;
  const StreamRun first = stream(small);
  expect_counts(first, small);
  const StreamRun second = stream(large);
  expect_counts(second, large);
  std::printf("%zu MiB: peak RSS %ld KiB, %.2f s; %zu MiB: peak RSS %ld KiB, %.2f s (%.0f MiB/s)\n",
              small, first.result.max_rss_kib, first.seconds, large, second.result.max_rss_kib,
              second.seconds, static_cast<double>(large) / second.seconds);
  if (under_memcheck()) {
    std::printf("peak RSS is valgrind's own under memcheck and is not compared\n");
    return;
  }
  // The unknown words are written to a file, not held: the peak stays where the small run
  // had it, whatever the length of the input.
  EXPECT_LE(second.result.max_rss_kib, first.result.max_rss_kib + 1024);
}

}  // namespace
}  // namespace lexigard::hostile
