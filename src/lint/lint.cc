// The lint run: options, the dictionaries and word lists, the files, the findings.
#include "lint/lint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "dictionary/text_stream.h"
#include "frontend/check_text.h"
#include "frontend/dictionary_set.h"
#include "frontend/personal_words.h"
#include "frontend/utf8.h"
#include "lint/lint_text.h"
#include "lint/markdown.h"
#include "lint/paths.h"

namespace lexigard {
namespace {

constexpr const char* PROGRAM = "lexigard-lint";
constexpr const char* PROJECT_WORDS = ".lexigard-words";  // read from the current folder
// Findings of a file gathered before they are written, when they go straight to the output.
constexpr std::size_t OUTPUT_FLUSH = 64 * 1024;
// Bytes of findings a thread may leave waiting for the writer before it takes another text.
constexpr std::size_t PENDING_BYTES = 64 * 1024;

constexpr const char* USAGE =
    "Usage: lexigard-lint [-d DIR]... [-p FILE]... [--mode=auto|text|markdown]\n"
    "                     [--format=line|github|words] [--stdin-name=PATH]\n"
    "                     [--files-from=FILE|-] [--whole-tokens] [-j N] [--stats] [--] PATH...\n"
    "Reports the words of files, folders (their *.md, *.markdown, *.txt and *.rst) and standard\n"
    "input (-) that the dictionary does not know, as PATH:LINE:COLUMN: WORD.\n"
    "Exit status: 0 every word known, 1 unknown words found, 2 an error.\n";

struct Options {
  std::vector<std::string> folders;     // -d
  std::vector<std::string> word_lists;  // -p
  LintMode mode = MODE_AUTO;
  LintFormat format = FORMAT_LINE;
  std::string stdin_name = "-";
  std::vector<std::string> files_from;
  bool whole_tokens = false;
  unsigned jobs = 0;  // 0: the processors available
  bool stats = false;
  std::vector<std::string> paths;
};

void message(std::string* err, const std::string& text) {
  *err += PROGRAM;
  *err += ": ";
  *err += text;
  *err += '\n';
}

bool parse_options(int argc, char** argv, Options* o, std::string* error) {
  bool only_paths = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (only_paths || a == "-" || a.empty() || a[0] != '-') {
      o->paths.emplace_back(a);
      continue;
    }
    if (a == "--") {
      only_paths = true;
      continue;
    }
    // Options with a value: "-d DIR" or "-dDIR"; "--name=VALUE" or "--name VALUE".
    const auto value_of = [&](std::string_view name, std::string* value) {
      if (a == name) {
        if (i + 1 >= argc) {
          *error = "option " + std::string(name) + " needs a value";
          return false;
        }
        *value = argv[++i];
        return true;
      }
      *value = std::string(a.substr(name.size() + (name.size() > 2 ? 1 : 0)));
      return true;
    };
    const auto is = [&](std::string_view name) {
      if (a == name) return true;
      if (name.size() == 2) return a.starts_with(name);
      return a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=';
    };
    std::string value;
    if (is("-d") || is("--dict")) {
      if (!value_of(is("-d") ? "-d" : "--dict", &value)) return false;
      o->folders.push_back(value);
    } else if (is("-p") || is("--words")) {
      if (!value_of(is("-p") ? "-p" : "--words", &value)) return false;
      o->word_lists.push_back(value);
    } else if (is("-j") || is("--jobs")) {
      if (!value_of(is("-j") ? "-j" : "--jobs", &value)) return false;
      char* end = nullptr;
      errno = 0;
      const unsigned long n = std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || errno != 0 || n == 0 || n > 1024) {
        *error = "-j needs a number of threads from 1 to 1024, not '" + value + "'";
        return false;
      }
      o->jobs = static_cast<unsigned>(n);
    } else if (is("--mode")) {
      if (!value_of("--mode", &value)) return false;
      if (value == "auto") {
        o->mode = MODE_AUTO;
      } else if (value == "text") {
        o->mode = MODE_TEXT;
      } else if (value == "markdown") {
        o->mode = MODE_MARKDOWN;
      } else {
        *error = "--mode is auto, text or markdown, not '" + value + "'";
        return false;
      }
    } else if (is("--format")) {
      if (!value_of("--format", &value)) return false;
      if (value == "line") {
        o->format = FORMAT_LINE;
      } else if (value == "github") {
        o->format = FORMAT_GITHUB;
      } else if (value == "words") {
        o->format = FORMAT_WORDS;
      } else {
        *error = "--format is line, github or words, not '" + value + "'";
        return false;
      }
    } else if (is("--stdin-name")) {
      if (!value_of("--stdin-name", &o->stdin_name)) return false;
    } else if (is("--files-from")) {
      if (!value_of("--files-from", &value)) return false;
      o->files_from.push_back(value);
    } else if (a == "--whole-tokens") {
      o->whole_tokens = true;
    } else if (a == "--stats") {
      o->stats = true;
    } else {
      *error = "unknown option '" + std::string(a) + "'";
      return false;
    }
  }
  return true;
}

// Reads a whole file, or standard input for "-"; false with *error when it cannot.
bool read_whole(const std::string& path, std::string* text, std::string* error) {
  const int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  std::array<char, 16 * 1024> buffer;
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = path + ": " + std::strerror(errno);
      if (fd != STDIN_FILENO) close(fd);
      return false;
    }
    if (n == 0) break;
    text->append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (fd != STDIN_FILENO) close(fd);
  return true;
}

bool is_markdown_name(const std::string& path) {
  const auto ends = [&](std::string_view tail) {
    return path.size() >= tail.size() &&
           std::equal(tail.rbegin(), tail.rend(), path.rbegin(), [](char t, char p) {
             return t == (p >= 'A' && p <= 'Z' ? static_cast<char>(p - 'A' + 'a') : p);
           });
  };
  return ends(".md") || ends(".markdown");
}

// Moves the count on to `target` over bytes that begin at offset `base`, `end` bytes of which
// are at hand; at the end of the text (at_end) a character cut short counts one a byte. Only
// the newlines are counted up to the last line; the characters, from its start.
void count_places(Places* p, const std::uint8_t* bytes, std::uint64_t base, std::uint64_t end,
                  std::uint64_t target, bool at_end) {
  // A character that begins before `target` is counted whole, and may end past it: a token cut
  // at 40 bytes can begin inside a character.
  if (target <= p->at) return;
  const std::uint8_t* from = bytes + (p->at - base);
  const std::uint8_t* const to = bytes + (target - base);
  const std::uint64_t lines = count_newlines(from, static_cast<std::size_t>(to - from));
  if (lines != 0) {
    p->line += lines;
    p->column = 0;
    // The last newline, found from the target back, eight bytes at a time where they lie
    // after `from`.
    const std::uint8_t* last = to;
    for (;;) {
      if (last - from >= 8) {
        std::uint64_t v;
        std::memcpy(&v, last - 8, 8);
        const std::uint64_t t = v ^ 0x0A0A0A0A0A0A0A0Au;  // a newline byte becomes 0
        constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Fu;
        if ((((t & LOW7) + LOW7) | t | LOW7) == ~std::uint64_t{0}) {  // no byte is 0
          last -= 8;
          continue;
        }
      }
      if (*--last == '\n') break;
    }
    from = last + 1;
  }
  std::size_t consumed = 0;
  const auto available = static_cast<std::size_t>(bytes + (end - base) - from);
  p->column +=
      count_code_points(from, static_cast<std::size_t>(to - from), available, at_end, &consumed);
  p->at = base + static_cast<std::uint64_t>(from - bytes) + consumed;
}

// Writes the number in decimal at *out, which it moves past the digits.
void put_number(char** out, std::uint64_t n) {
  std::array<char, 20> digits;
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) *(*out)++ = digits[--count];
}

void write_out(TextRun* r) {
  std::string& out = r->report->out;
  if (out.size() < OUTPUT_FLUSH) return;
  std::FILE* to = r->direct;
  std::unique_lock<std::mutex> lock;
  if (to == nullptr && r->turn != nullptr) {
    // Kept while a text before this one is still being written, so that memory stays bounded
    // by the findings of the texts checked ahead of their turn.
    lock = std::unique_lock<std::mutex>(*r->turn->mutex);
    if (*r->turn->turn == r->turn->index) to = r->turn->out;
  }
  if (to == nullptr) return;
  if (std::fwrite(out.data(), 1, out.size(), to) != out.size()) r->report->unwritten = true;
  out.clear();
}

void on_word(const CheckedWord& w, void* context) {
  auto* r = static_cast<TextRun*>(context);
  std::string& out = r->report->out;
  const std::size_t length = w.length + (w.full_stop ? 1 : 0);  // the word as lexigard writes it
  switch (r->checker->format) {
    case FORMAT_WORDS:
      out.append(w.text, length);
      out += '\n';
      break;
    case FORMAT_LINE:
    case FORMAT_GITHUB: {
      count_places(&r->places, r->checker->text.data(), r->base, r->end, w.offset, false);
      // ":LINE:COL: ", or ",line=LINE,col=COL::" for github.
      std::array<char, 64> place;
      char* at = place.data();
      const bool github = r->checker->format == FORMAT_GITHUB;
      const auto put = [&at](std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
      };
      put(github ? ",line=" : ":");
      put_number(&at, r->places.line);
      put(github ? ",col=" : ":");
      put_number(&at, r->places.column + 1);
      put(github ? "::" : ": ");
      if (github) out += "::error file=";
      out += r->path_shown;
      out.append(place.data(), static_cast<std::size_t>(at - place.data()));
      if (github) {
        out += "unknown word ";
        append_github_value(&out, std::string(w.text, length), false);
      } else {
        out.append(w.text, length);
      }
      out += '\n';
      break;
    }
  }
  write_out(r);
}

// Checks one open text (fd) as `path`; findings and messages go to *report.
void check_text(Checker* c, int fd, const std::string& path, FileReport* report, std::FILE* direct,
                const OutputTurn* turn) {
  TextRun run;
  start_text(&run, c, path, report, direct);
  run.turn = turn;
  bool first = true;
  for (bool more = true; more;) {
    std::uint8_t* piece = next_piece(&run);
    std::size_t got = 0;
    while (got < READ_CHUNK) {
      const ssize_t n = read(fd, piece + got, READ_CHUNK - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        message(&report->err, path + ": " + std::strerror(errno));
        report->trouble = true;
        more = false;
        break;
      }
      if (n == 0) {
        more = false;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    if (first) {
      first = false;
      if (const char* why = not_text_reason(piece, got)) {
        message(&report->err, path + ": skipped, not text: " + why);
        return;
      }
    }
    // Findings that cannot be written end the run: with SIGPIPE ignored, a reader gone would
    // otherwise leave an endless input read to its end.
    more = check_piece(&run, got) && more && !report->unwritten;
  }
  end_text(&run);
}

// Checks one input, opening and closing it.
void check_input(Checker* c, const LintInput& input, FileReport* report, std::FILE* direct,
                 const OutputTurn* turn = nullptr) {
  if (!input.error.empty()) {
    message(&report->err, input.path + ": " + input.error);
    report->trouble = true;
    return;
  }
  int fd = STDIN_FILENO;
  if (!input.standard_input) {
    fd = open(input.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      message(&report->err, input.path + ": " + std::strerror(errno));
      report->trouble = true;
      return;
    }
    struct stat st = {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      message(&report->err, input.path + ": Is a directory");
      report->trouble = true;
      close(fd);
      return;
    }
  }
  check_text(c, fd, input.path, report, direct, turn);
  if (!input.standard_input) close(fd);
}

void add_stats(FileReport* report, const std::string& path, bool stats) {
  if (!stats) return;
  std::array<char, 96> line;
  std::snprintf(line.data(), line.size(), ": %" PRIu64 " words processed, %" PRIu64 " errors\n",
                report->words, report->unknown);
  report->err += path;
  report->err += line.data();
}

}  // namespace

const char* not_text_reason(const std::uint8_t* bytes, std::size_t n) {
  if (n >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
    return "a UTF-16 or UTF-32 byte-order mark";
  if (n >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE && bytes[3] == 0xFF)
    return "a UTF-32 byte-order mark";
  if (std::memchr(bytes, 0, std::min(n, BINARY_PROBE)) != nullptr)
    return "a NUL byte in its first 8 KiB";
  return nullptr;
}

void start_text(TextRun* run, Checker* c, const std::string& path, FileReport* report,
                std::FILE* direct) {
  run->checker = c;
  run->path_shown.clear();
  if (c->format == FORMAT_GITHUB) {
    append_github_value(&run->path_shown, path, true);
  } else {
    append_line_path(&run->path_shown, path);
  }
  run->report = report;
  run->direct = direct;
  run->turn = nullptr;
  run->markdown = c->mode == MODE_MARKDOWN || (c->mode == MODE_AUTO && is_markdown_name(path));
  start_markdown(&run->md);
  start_new_text(&c->set);
  start_check(&run->check, &c->set, c->check_options, on_word, run);
  run->places = Places{};
  run->base = 0;
  run->end = 0;
  run->carried = 0;
}

bool check_piece(TextRun* run, std::size_t n) {
  Checker* c = run->checker;
  std::uint8_t* piece = next_piece(run);
  bool stopped = false;  // a Ctrl-Z ends the text
  n = apply_text_rules(piece, n, &stopped);
  run->end = run->base + run->carried + n;
  const std::uint8_t* feed = piece;
  std::size_t fed = n;
  if (run->markdown) {
    fed = mask_markdown(&run->md, piece, n, c->masked.data());
    feed = c->masked.data();
  }
  feed_check(&run->check, reinterpret_cast<const char*>(feed), fed);
  if (stopped) return false;
  // Counted on to the first place a finding can still come from, the bytes from there on
  // carried to the front.
  count_places(&run->places, c->text.data(), run->base, run->end, pending_offset(&run->check),
               false);
  run->carried = static_cast<std::size_t>(run->end - run->places.at);
  std::memmove(c->text.data(), c->text.data() + (run->places.at - run->base), run->carried);
  run->base = run->places.at;
  return true;
}

void end_text(TextRun* run) {
  if (run->markdown) {
    std::uint8_t* held = run->checker->masked.data();
    const std::size_t n = finish_markdown(&run->md, held);
    feed_check(&run->check, reinterpret_cast<const char*>(held), n);
  }
  end_check(&run->check);
  run->report->words = run->check.words;
  run->report->unknown = run->check.unknown;
}

void append_line_path(std::string* out, const std::string& path) {
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      *out += "\\\\";
    } else if (c == '\n') {
      *out += "\\n";
    } else if (c == '\t') {
      *out += "\\t";
    } else if (c == '\r') {
      *out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      std::array<char, 8> hex;
      std::snprintf(hex.data(), hex.size(), "\\x%02X", c);
      *out += hex.data();
    } else {
      *out += ch;
    }
  }
}

void append_github_value(std::string* out, const std::string& value, bool property) {
  for (const char c : value) {
    if (c == '%') {
      *out += "%25";
    } else if (c == '\r') {
      *out += "%0D";
    } else if (c == '\n') {
      *out += "%0A";
    } else if (property && c == ':') {
      *out += "%3A";
    } else if (property && c == ',') {
      *out += "%2C";
    } else {
      *out += c;
    }
  }
}

int run_lint(int argc, char** argv) {
  Options options;
  std::string error;
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(USAGE, stdout);
    return LINT_CLEAN;
  }
  if (!parse_options(argc, argv, &options, &error)) {
    std::fprintf(stderr, "%s: %s\n%s", PROGRAM, error.c_str(), USAGE);
    return LINT_TROUBLE;
  }
  if (options.paths.empty() && options.files_from.empty()) {
    std::fprintf(stderr, "%s: no path to check\n%s", PROGRAM, USAGE);
    return LINT_TROUBLE;
  }

  // The dictionaries, then the word lists: any that does not load ends the run.
  const std::vector<std::string> folders =
      dictionary_folders(options.folders, std::getenv(DICTIONARY_VARIABLE), &error);
  if (folders.empty()) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, error.c_str());
    return LINT_TROUBLE;
  }
  std::unique_ptr<Checker> first(new Checker);
  if (!load_dictionary_set(folders, &first->set, &error)) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, error.c_str());
    return LINT_TROUBLE;
  }
  std::vector<std::unique_ptr<PersonalWords>> lists;
  std::vector<std::string> list_paths = options.word_lists;
  if (access(PROJECT_WORDS, F_OK) == 0) list_paths.emplace_back(PROJECT_WORDS);
  for (const std::string& path : list_paths) {
    lists.push_back(std::make_unique<PersonalWords>());
    if (!read_personal_words(path, lists.back().get(), &error)) {
      std::fprintf(stderr, "%s: %s\n", PROGRAM, error.c_str());
      return LINT_TROUBLE;
    }
  }

  // The texts, in the order of the command line.
  std::vector<LintInput> inputs;
  for (const std::string& path : options.paths) expand_path(path, options.stdin_name, &inputs);
  for (const std::string& list : options.files_from) {
    std::string text;
    if (!read_whole(list, &text, &error)) {
      inputs.push_back({list, false, error.substr(list.size() + 2)});
      continue;
    }
    for (const std::string& path : read_path_list(text))
      expand_path(path, options.stdin_name, &inputs);
  }

  const CheckOptions check_options{!options.whole_tokens, !options.whole_tokens, false};
  const auto prepare = [&](Checker* c) {
    for (const auto& list : lists) c->set.word_lists.push_back(list.get());
    c->check_options = check_options;
    c->mode = options.mode;
    c->format = options.format;
  };
  prepare(first.get());

  unsigned jobs =
      options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs =
      static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(inputs.size(), 1)));

  std::uint64_t words = 0;
  std::uint64_t unknown = 0;
  bool trouble = false;
  const auto finish = [&](FileReport* report, const LintInput& input) {
    add_stats(report, input.path, options.stats && input.error.empty());
    if (!report->out.empty()) std::fwrite(report->out.data(), 1, report->out.size(), stdout);
    if (!report->err.empty()) {
      std::fflush(stdout);
      std::fputs(report->err.c_str(), stderr);
    }
    words += report->words;
    unknown += report->unknown;
    trouble = trouble || report->trouble;
  };

  if (jobs <= 1) {
    for (const LintInput& input : inputs) {
      FileReport report;
      check_input(first.get(), input, &report, stdout);
      finish(&report, input);
      if (report.unwritten) break;
    }
  } else {
    // Each thread checks the next text not taken yet with a dictionary set of its own; the
    // reports are written in the order of the texts as they become ready, the text whose turn
    // it is as it goes. A thread takes no new text while the reports that wait for an earlier
    // one hold more than PENDING_BYTES a thread, so that memory stays bounded when one long
    // text holds the others back. The text the writer waits for is always being checked, and
    // its thread never waits, so the run goes on.
    std::vector<FileReport> reports(inputs.size());
    std::vector<char> ready(inputs.size(), 0);
    std::mutex mutex;
    std::condition_variable done;  // a report became ready
    std::condition_variable room;  // a report was written
    std::size_t turn = 0;          // the text being written, guarded by the mutex
    std::size_t pending = 0;       // bytes of the reports ready and not written
    const std::size_t pending_limit = PENDING_BYTES * jobs;
    std::atomic<std::size_t> next{0};
    std::vector<std::unique_ptr<Checker>> checkers;
    checkers.push_back(std::move(first));
    std::vector<std::string> load_errors(jobs);
    for (unsigned j = 1; j < jobs; ++j) checkers.emplace_back(new Checker);
    const auto report_bytes = [](const FileReport& r) { return r.out.size() + r.err.size(); };
    const auto work = [&](unsigned j) {
      Checker* c = checkers[j].get();
      if (j != 0) {
        if (!load_dictionary_set(folders, &c->set, &load_errors[j])) return;
        prepare(c);
      }
      for (;;) {
        {
          std::unique_lock<std::mutex> lock(mutex);
          room.wait(lock, [&] { return pending <= pending_limit; });
        }
        const std::size_t i = next.fetch_add(1);
        if (i >= inputs.size()) break;
        const OutputTurn in_turn{&mutex, &turn, i, stdout};
        check_input(c, inputs[i], &reports[i], nullptr, &in_turn);
        const std::lock_guard<std::mutex> lock(mutex);
        ready[i] = 1;
        pending += report_bytes(reports[i]);
        done.notify_one();
      }
    };
    std::vector<std::thread> threads;
    for (unsigned j = 1; j < jobs; ++j) threads.emplace_back(work, j);
    std::thread writer([&] {
      for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        turn = i;
        done.wait(lock, [&] { return ready[i] != 0; });
        lock.unlock();
        const std::size_t bytes = report_bytes(reports[i]);
        finish(&reports[i], inputs[i]);
        // Moved out, so that its buffers are freed: assigning an empty report would keep them.
        { const FileReport written = std::move(reports[i]); }
        lock.lock();
        pending -= bytes;
        room.notify_all();
      }
    });
    work(0);
    for (std::thread& t : threads) t.join();
    writer.join();
  }

  if (options.stats) {
    std::fprintf(stderr, "%" PRIu64 " words processed, %" PRIu64 " errors\n", words, unknown);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "%s: error writing the findings\n", PROGRAM);
    return LINT_TROUBLE;
  }
  if (trouble) return LINT_TROUBLE;
  return unknown != 0 ? LINT_FINDINGS : LINT_CLEAN;
}

}  // namespace lexigard
