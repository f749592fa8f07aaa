// The lexigard-dict command line: build, dump and verify.
#include "builder/dict_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "builder/builder.h"
#include "builder/format_check.h"
#include "dictionary/dictionary.h"

namespace lexigard {
namespace {

constexpr const char* USAGE =
    "Usage:\n"
    "  lexigard-dict build --words FILE [--freq FILE] [--report FILE] --out DIR\n"
    "  lexigard-dict dump DIR\n"
    "  lexigard-dict verify DIR [--words FILE [--except FILE]]\n"
    "  lexigard-dict --help\n";

constexpr const char* HELP =
    "lexigard-dict builds, lists and checks the four data files of a lexigard dictionary\n"
    "(bisrch.dat, comp.dat, ram.tab, disk.tab).\n"
    "\n"
    "  build --words FILE [--freq FILE] [--report FILE] --out DIR\n"
    "      Writes the four files into DIR, created if missing: into a new folder beside DIR,\n"
    "      which then takes DIR's place in one step, so that DIR holds the old dictionary or\n"
    "      the new one, whole, wherever the build stops. A DIR holding other files is refused.\n"
    "      --words FILE   the word list: one word per line, in the case it is to be accepted\n"
    "                     in (apple, English, NASA, McDonald, don't, Mr.). A word begins and\n"
    "                     ends with an ASCII letter, apart from one final full stop, and has\n"
    "                     at most 40 characters (41 with the full stop).\n"
    "      --freq FILE    words, one per line, most frequent first, each optionally followed\n"
    "                     by a count: the most frequent go into the RAM table, then rare\n"
    "                     words that would take many codes in the blocks, and when words\n"
    "                     must be left out, the least frequent go, a family of words\n"
    "                     sharing their first six letters at a time, or the few words\n"
    "                     that alone hold some byte, whose literal then goes to a pair\n"
    "                     of codes; then the words that still fit come back one by one,\n"
    "                     the most frequent first. Without it, the RAM table takes the\n"
    "                     words that would take the most codes, and words earlier in the\n"
    "                     word list are kept first.\n"
    "      --report FILE  writes the words left out to FILE, one per line, once the dictionary\n"
    "                     is in place; FILE may not be an input or lie in DIR.\n"
    "      When the list does not fit, the blocks first give up entries that another entry\n"
    "      of the same word already accepts and words the RAM table answers alone, then keep\n"
    "      capitalised and upper-case words as lower-case entries, which accept them as\n"
    "      written; only then are words left out.\n"
    "      A summary goes to standard error, and progress too when that is a terminal.\n"
    "\n"
    "  dump DIR\n"
    "      Prints every entry of DIR/disk.tab in stored order: its lower-case text, a tab and\n"
    "      its case class (lower, capital, upper or mixed).\n"
    "\n"
    "  verify DIR [--words FILE [--except FILE]]\n"
    "      Checks every rule of the format: each file's size, key order and key text size, a\n"
    "      code table without cycles or halves out of range and nesting within the search's\n"
    "      limit, entry order, prefix and text lengths, each block's count of decoded bytes,\n"
    "      and that the code read after a block's counted bytes completes no entry. With\n"
    "      --words, also that lexigard accepts every word of FILE in the case in which it is\n"
    "      written; --except FILE names words not to require, such as the list of a build's\n"
    "      --report.\n"
    "      Prints each fault found, with the file and the place.\n"
    "\n"
    "Exit status: 0 done without fault; 1 verify found a fault; 2 a wrong command line, a file\n"
    "or an output that cannot be read or written, or a word list that cannot be built.\n";

constexpr const auto& FILE_NAMES = DATA_FILE_NAMES;

// The size of each data file; dump and verify read one byte more, to tell a longer file.
constexpr std::array<std::size_t, DATA_FILE_COUNT> FILE_SIZES = {
    KEY_TEXT_SIZE, 2 * PAIR_TABLE_BYTES, RAM_TABLE_BYTES, DISK_SIZE};

constexpr std::size_t WHOLE_FILE = SIZE_MAX;

std::string reason(int error_number) { return std::strerror(error_number); }

// A file descriptor, closed when it goes out of scope.
struct Descriptor {
  int fd;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// The device and inode of a file, which tell whether two paths name one file.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;
};

// What read_file_at accepts: anything that can be read (a word list may come through a pipe),
// or, for a data file, a regular file only, as the checker loads it.
enum FileKind : bool { ANY_FILE = false, REGULAR_FILE = true };

// Reads at most `limit` bytes of the file `name`, opened relative to the folder `dir`
// (AT_FDCWD: the current folder); `shown` is the path that messages name. Reads to the end of
// anything that ends (a pipe, a device) and fails with the system's reason on a read error
// (EISDIR for a folder, EIO). A REGULAR_FILE is opened without waiting (a FIFO without a
// writer would block the open) and refused unless it is a regular file.
bool read_file_at(int dir, const char* name, const std::string& shown, std::size_t limit,
                  std::string* text, FileId* id, std::string* error, FileKind kind = ANY_FILE) {
  const int flags = O_RDONLY | O_CLOEXEC | (kind == REGULAR_FILE ? O_NONBLOCK | O_NOCTTY : 0);
  const Descriptor in(openat(dir, name, flags));
  if (in.fd < 0) {
    *error = "cannot open " + shown + ": " + reason(errno);
    return false;
  }
  struct stat st {};
  if (fstat(in.fd, &st) != 0) {
    *error = "cannot read " + shown + ": " + reason(errno);
    return false;
  }
  if (kind == REGULAR_FILE && !S_ISREG(st.st_mode)) {
    *error = "cannot open " + shown + ": not a regular file";
    return false;
  }
  if (id != nullptr) *id = FileId{st.st_dev, st.st_ino, true};
  text->clear();
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    text->reserve(std::min(static_cast<std::size_t>(st.st_size), limit));
  }
  std::array<char, 1 << 16> buffer;
  while (text->size() < limit) {
    const ssize_t n = read(in.fd, buffer.data(), std::min(buffer.size(), limit - text->size()));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = "cannot read " + shown + ": " + reason(errno);
      return false;
    }
    text->append(buffer.data(), static_cast<std::size_t>(n));
  }
  return true;
}

bool read_file(const std::string& path, std::string* text, std::string* error,
               FileId* id = nullptr) {
  return read_file_at(AT_FDCWD, path.c_str(), path, WHOLE_FILE, text, id, error);
}

#ifdef O_PATH
constexpr int FOLDER_HANDLE = O_PATH | O_DIRECTORY | O_CLOEXEC;  // needs no read permission
#else
constexpr int FOLDER_HANDLE = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Reads the four files through one handle on the folder, so that a build that swaps a new
// folder in meanwhile cannot hand over some files of each. A file longer than the format
// holds keeps one byte more than its size, for check_files to report.
bool read_dictionary(const std::string& dir, DictionaryFiles* files, std::string* error) {
  std::vector<std::uint8_t>* parts[4] = {&files->bisrch, &files->comp, &files->ram, &files->disk};
  const Descriptor folder(open(dir.c_str(), FOLDER_HANDLE));
  if (folder.fd < 0) {  // named as its first file, which could not be opened either
    *error = "cannot open " + (std::filesystem::path(dir) / FILE_NAMES[0]).string() + ": " +
             reason(errno);
    return false;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    std::string bytes;
    if (!read_file_at(folder.fd, FILE_NAMES[i],
                      (std::filesystem::path(dir) / FILE_NAMES[i]).string(), FILE_SIZES[i] + 1,
                      &bytes, nullptr, error, REGULAR_FILE)) {
      return false;
    }
    parts[i]->assign(bytes.begin(), bytes.end());
  }
  return true;
}

// check_format, and a fault for each file longer than the format holds.
CheckReport check_files(const DictionaryFiles& files) {
  CheckReport report = check_format(files);
  const std::vector<std::uint8_t>* parts[4] = {&files.bisrch, &files.comp, &files.ram,
                                               &files.disk};
  std::vector<std::string> longer;
  for (std::size_t i = 0; i < 4; ++i) {
    if (parts[i]->size() > FILE_SIZES[i]) {
      longer.push_back(std::string(FILE_NAMES[i]) + ": more than the " +
                       std::to_string(FILE_SIZES[i]) + " bytes it must hold");
    }
  }
  report.faults.insert(report.faults.begin(), longer.begin(), longer.end());
  return report;
}

// Writes `bytes` to a file that must not exist yet and flushes it to the disk. Returns 0, or
// the system's error number, having removed what it wrote.
int write_new_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  Descriptor out(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (out.fd < 0) return errno;
  int failure = 0;
  for (std::size_t done = 0; done < bytes.size() && failure == 0;) {
    const ssize_t n = write(out.fd, bytes.data() + done, bytes.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      failure = errno;
    }
  }
  if (failure == 0 && fsync(out.fd) != 0) failure = errno;
  const int fd = out.fd;
  out.fd = -1;
  if (close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) unlink(path.c_str());
  return failure;
}

// Flushes a folder's entries to the disk. A file system that cannot is no reason to fail.
void sync_folder(const std::filesystem::path& path) {
  const Descriptor folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd >= 0) fsync(folder.fd);
}

// A hidden name beside `path` for a file or folder of this build: ".NAME.KIND-PID-N".
std::string name_beside(const std::filesystem::path& path, const char* kind, int n) {
  std::string name = ".";
  name += path.filename().string();
  name += '.';
  name += kind;
  name += '-';
  name += std::to_string(getpid());
  name += '-';
  name += std::to_string(n);
  return (path.parent_path() / name).string();
}

// The --out folder as the build finds it.
struct OutFolder {
  std::string given;           // as the command line names it, for messages
  std::filesystem::path path;  // absolute, links followed: the folder that is replaced
  bool exists = false;
  mode_t mode = 0;  // its permissions, which the folder that replaces it takes over
};

// Finds what --out names. An existing folder must hold nothing but the four data files,
// since a build replaces it whole.
bool examine_out(const std::string& given, OutFolder* out, std::string* error) {
  namespace fs = std::filesystem;
  out->given = given;
  std::error_code ec;
  struct stat st {};
  if (stat(given.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      *error = "cannot build into " + given + ": " + reason(errno);
      return false;
    }
    out->path = fs::weakly_canonical(fs::absolute(given, ec), ec);
    if (!ec && out->path.filename().empty()) out->path = out->path.parent_path();
  } else if (!S_ISDIR(st.st_mode)) {
    *error = "cannot build into " + given + ": " + reason(ENOTDIR);
    return false;
  } else {
    out->exists = true;
    out->mode = st.st_mode & 07777;
    out->path = fs::canonical(given, ec);
  }
  if (ec) {
    *error = "cannot build into " + given + ": " + ec.message();
    return false;
  }
  if (out->path == out->path.root_path()) {
    *error = "cannot build into " + given + ": a build replaces its folder whole";
    return false;
  }
  if (!out->exists) return true;
  for (fs::directory_iterator it(out->path, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool data_file = std::find(FILE_NAMES.begin(), FILE_NAMES.end(), name) !=
                           FILE_NAMES.end();
    if (!data_file || it->symlink_status(ec).type() == fs::file_type::directory) {
      *error = given + " holds " + name +
               ", which is not a data file; a build replaces the folder whole, so move " + name +
               " elsewhere or build into another folder";
      return false;
    }
  }
  if (ec) {
    *error = "cannot read the folder " + given + ": " + ec.message();
    return false;
  }
  return true;
}

// Removes a folder of this build that holds at most the four data files.
bool remove_data_folder(const std::string& folder, const BuildStepHook& at_step) {
  for (const char* name : FILE_NAMES) {
    unlink((std::filesystem::path(folder) / name).c_str());
    if (at_step) at_step("old data file removed");
  }
  return rmdir(folder.c_str()) == 0;
}

// Puts the four files in place as --out: writes them into a new folder beside it, then
// exchanges the two folders in one step, so that a reader finds the old dictionary or the new
// one, whole, whenever the build stops; then removes the old folder. Where the system or the
// file system cannot exchange two folders, the files move into --out one by one.
bool write_dictionary(const OutFolder& out, const DictionaryFiles& files,
                      const BuildStepHook& at_step, std::FILE* err, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!out.exists) {
    fs::create_directories(out.path.parent_path(), ec);
    if (ec) {
      *error = "cannot create " + out.path.parent_path().string() + ": " + ec.message();
      return false;
    }
  }
  std::string staging;
  for (int n = 0;; ++n) {
    staging = name_beside(out.path, "new", n);
    if (mkdir(staging.c_str(), 0777) == 0) break;
    if (errno != EEXIST) {
      *error = "cannot create a folder beside " + out.given + ": " + reason(errno);
      return false;
    }
  }
  auto give_up = [&] {
    remove_data_folder(staging, {});
    return false;
  };
  if (out.exists && chmod(staging.c_str(), out.mode) != 0) {
    *error = "cannot set the permissions of " + staging + ": " + reason(errno);
    return give_up();
  }
  const std::vector<std::uint8_t>* parts[4] = {&files.bisrch, &files.comp, &files.ram, &files.disk};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string path = (fs::path(staging) / FILE_NAMES[i]).string();
    if (const int failure = write_new_file(path, *parts[i]); failure != 0) {
      *error = "cannot write " + path + ": " + reason(failure);
      return give_up();
    }
    if (at_step) at_step("data file written");
  }
  sync_folder(staging);

  if (!out.exists) {
    if (rename(staging.c_str(), out.path.c_str()) != 0) {
      *error = "cannot put " + out.given + " in place: " + reason(errno);
      return give_up();
    }
    if (at_step) at_step("folder renamed");
    sync_folder(out.path.parent_path());
    return true;
  }
  bool exchanged = false;
#ifdef RENAME_EXCHANGE
  if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, out.path.c_str(), RENAME_EXCHANGE) == 0) {
    exchanged = true;
  } else if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) {
    *error = "cannot put " + out.given + " in place: " + reason(errno);
    return give_up();
  }
#endif
  if (!exchanged) {
    for (const char* name : FILE_NAMES) {
      if (rename((fs::path(staging) / name).c_str(), (out.path / name).c_str()) != 0) {
        *error = "cannot put " + (fs::path(out.given) / name).string() + " in place: " +
                 reason(errno);
        return give_up();
      }
      if (at_step) at_step("data file renamed");
    }
    rmdir(staging.c_str());
    sync_folder(out.path);
    return true;
  }
  if (at_step) at_step("folders exchanged");
  sync_folder(out.path.parent_path());
  // The new folder's name now holds the old dictionary.
  if (!remove_data_folder(staging, at_step)) {
    std::fprintf(err, "lexigard-dict: the old dictionary is left in %s: %s\n", staging.c_str(),
                 reason(errno).c_str());
  }
  if (at_step) at_step("old folder removed");
  return true;
}

// Whether `inner` is `outer` or lies inside it (both absolute and normal).
bool within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

std::filesystem::path normal_path(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? std::filesystem::path(path).lexically_normal() : p;
}

// An input a --report path must not name.
struct Input {
  const char* option;
  const std::string* path;
  FileId id;
};

// Refuses a --report path that would overwrite an input or land in the dictionary's folder;
// *resolved gets the path the report is renamed to, links followed, so that a report that is
// a link is written through it.
bool check_report_path(const std::string& report, const std::vector<Input>& inputs,
                       const OutFolder& out, std::filesystem::path* resolved,
                       std::string* error) {
  struct stat st {};
  const bool exists = stat(report.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    *error = "cannot write --report " + report + ": " + reason(EISDIR);
    return false;
  }
  const std::filesystem::path where = normal_path(report);
  *resolved = where;
  for (const Input& in : inputs) {
    const bool same_file =
        exists && in.id.known && in.id.device == st.st_dev && in.id.inode == st.st_ino;
    if (same_file || where == normal_path(*in.path)) {
      *error = "--report " + report + " names the same file as " + in.option + " " + *in.path +
               ", which it would overwrite; nothing written";
      return false;
    }
  }
  if (within(where, out.path)) {
    *error = "--report " + report + " lies in --out " + out.given +
             ", which a build replaces whole; nothing written";
    return false;
  }
  return true;
}

// Writes the report under a temporary name beside `path`, where it goes; *temporary gets the
// name. `report` is the path as given, for messages.
bool stage_report(const std::string& report, const std::filesystem::path& path,
                  const std::vector<std::string>& words, std::string* temporary,
                  std::string* error) {
  std::vector<std::uint8_t> lines;
  for (const std::string& w : words) {
    lines.insert(lines.end(), w.begin(), w.end());
    lines.push_back('\n');
  }
  for (int n = 0;; ++n) {
    *temporary = name_beside(path, "tmp", n);
    const int failure = write_new_file(*temporary, lines);
    if (failure == 0) break;
    if (failure != EEXIST) {
      *error = "cannot write --report " + report + ": " + reason(failure);
      return false;
    }
  }
  // A report written before keeps its permissions.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) chmod(temporary->c_str(), st.st_mode & 07777);
  return true;
}

// Options after a subcommand: --name VALUE pairs and plain arguments.
struct Arguments {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> plain;
  std::string error;

  const std::string* get(const char* name) const {
    for (const auto& [n, v] : options) {
      if (n == name) return &v;
    }
    return nullptr;
  }
};

Arguments parse_arguments(int argc, char** argv, int from,
                          std::initializer_list<const char*> known) {
  Arguments a;
  for (int i = from; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      a.plain.push_back(arg);
      continue;
    }
    if (std::find_if(known.begin(), known.end(), [&](const char* k) { return arg == k; }) ==
        known.end()) {
      a.error = "unknown option " + arg;
      return a;
    }
    if (i + 1 >= argc) {
      a.error = "option " + arg + " needs a value";
      return a;
    }
    if (a.get(arg.c_str()) != nullptr) {
      a.error = "option " + arg + " given twice";
      return a;
    }
    a.options.emplace_back(arg, argv[++i]);
  }
  return a;
}

int trouble(std::FILE* err, const std::string& message) {
  std::fprintf(err, "lexigard-dict: %s\n", message.c_str());
  return DICT_TROUBLE;
}

int usage_error(std::FILE* err, const std::string& message) {
  std::fprintf(err, "lexigard-dict: %s\n%s", message.c_str(), USAGE);
  return DICT_TROUBLE;
}

int run_build(int argc, char** argv, std::FILE* err, const BuildStepHook& at_step) {
  const Arguments a = parse_arguments(argc, argv, 2, {"--words", "--freq", "--report", "--out"});
  if (!a.error.empty()) return usage_error(err, a.error);
  if (!a.plain.empty()) return usage_error(err, "unexpected argument " + a.plain[0]);
  const std::string* words_path = a.get("--words");
  const std::string* out_dir = a.get("--out");
  if (words_path == nullptr) return usage_error(err, "build needs --words FILE");
  if (out_dir == nullptr) return usage_error(err, "build needs --out DIR");
  std::string words;
  std::string freq;
  std::string error;
  std::vector<Input> inputs{{"--words", words_path, {}}};
  if (!read_file(*words_path, &words, &error, &inputs[0].id)) return trouble(err, error);
  if (const std::string* p = a.get("--freq"); p != nullptr) {
    inputs.push_back({"--freq", p, {}});
    if (!read_file(*p, &freq, &error, &inputs.back().id)) return trouble(err, error);
  }
  OutFolder out;
  if (!examine_out(*out_dir, &out, &error)) return trouble(err, error);
  const std::string* report = a.get("--report");
  std::filesystem::path report_path;
  if (report != nullptr && !check_report_path(*report, inputs, out, &report_path, &error)) {
    return trouble(err, error);
  }

  BuildOptions options;
  const bool terminal = isatty(fileno(err)) != 0;
  if (terminal) {
    options.progress = [err](const char* stage, double fraction) {
      std::fprintf(err, "\r%-12s %3d%%", stage, static_cast<int>(fraction * 100 + 0.5));
      std::fflush(err);
    };
  }
  const BuildResult r = build_dictionary(words, freq, options);
  if (terminal) std::fprintf(err, "\r%20s\r", "");
  if (r.status != BUILD_OK) {
    return trouble(err, *words_path + ": " + r.message + "; no dictionary written");
  }
  // The report goes in place only once the dictionary is: a build that fails keeps the old one.
  std::string staged_report;
  if (report != nullptr) {
    if (!stage_report(*report, report_path, r.summary.dropped, &staged_report, &error)) {
      return trouble(err, error);
    }
    if (at_step) at_step("report written");
  }
  if (!write_dictionary(out, r.files, at_step, err, &error)) {
    if (!staged_report.empty()) unlink(staged_report.c_str());
    return trouble(err, error);
  }
  if (report != nullptr) {
    if (rename(staged_report.c_str(), report_path.c_str()) != 0) {
      const int failure = errno;
      unlink(staged_report.c_str());
      return trouble(err, "the dictionary is in place, but --report " + *report +
                              " cannot be: " + reason(failure));
    }
    if (at_step) at_step("report renamed");
  }

  const BuildSummary& s = r.summary;
  const auto& cpb = s.codes_per_block;
  const int used_codes = std::accumulate(cpb.begin(), cpb.end(), 0);
  const int fullest = cpb.empty() ? 0 : *std::max_element(cpb.begin(), cpb.end());
  std::fprintf(err,
               "words asked for:    %d (%d entries of text and case class)\n"
               "entries written:    %d in disk.tab, %d more words answered by the RAM table "
               "alone\n"
               "lower-case entries: %d words of other classes, accepted as written\n"
               "words left out:     %zu%s\n"
               "blocks used:        %d of %d\n"
               "codes per block:    %.1f on average, %d at most, of %d\n"
               "key bytes:          %d of %d\n"
               "RAM-table slots:    %d of %d filled\n",
               s.words_asked, s.entries_asked, s.entries_written, s.words_in_ram_only,
               s.words_lowered, s.dropped.size(),
               s.dropped.empty() ? "" : " (--report FILE lists them)", s.blocks_used, KEY_COUNT,
               s.blocks_used ? static_cast<double>(used_codes) / s.blocks_used : 0.0, fullest,
               MAX_CODES, s.key_bytes, KEY_TEXT_SIZE, s.ram_slots_filled, RAM_SLOTS);
  return DICT_OK;
}

int run_dump(int argc, char** argv, std::FILE* out, std::FILE* err) {
  const Arguments a = parse_arguments(argc, argv, 2, {});
  if (!a.error.empty()) return usage_error(err, a.error);
  if (a.plain.size() != 1) return usage_error(err, "dump needs one DIR");
  DictionaryFiles files;
  std::string error;
  if (!read_dictionary(a.plain[0], &files, &error)) return trouble(err, error);
  const CheckReport report = check_files(files);
  for (const StoredEntry& e : report.entries) {
    std::fprintf(out, "%s\t%s\n", e.text.c_str(), case_class_name(e.case_class));
  }
  if (!report.faults.empty()) {
    return trouble(err, a.plain[0] +
                            " breaks the format (lexigard-dict verify lists how); the "
                            "entries above are those that could be read");
  }
  return DICT_OK;
}

int run_verify(int argc, char** argv, std::FILE* out, std::FILE* err) {
  const Arguments a = parse_arguments(argc, argv, 2, {"--words", "--except"});
  if (!a.error.empty()) return usage_error(err, a.error);
  if (a.plain.size() != 1) return usage_error(err, "verify needs one DIR");
  const std::string* words_path = a.get("--words");
  if (words_path == nullptr && a.get("--except") != nullptr) {
    return usage_error(err, "--except needs --words FILE");
  }
  DictionaryFiles files;
  std::string error;
  if (!read_dictionary(a.plain[0], &files, &error)) return trouble(err, error);
  CheckReport report = check_files(files);
  if (report.faults.empty() && words_path != nullptr) {
    std::string words;
    if (!read_file(*words_path, &words, &error)) return trouble(err, error);
    std::string except;
    if (const std::string* p = a.get("--except"); p != nullptr && !read_file(*p, &except, &error)) {
      return trouble(err, error);
    }
    check_accepted_words(files, words, except, &report);
  }
  for (const std::string& f : report.faults) std::fprintf(out, "%s\n", f.c_str());
  if (!report.faults.empty()) {
    std::fprintf(out, "%s: %zu fault%s found\n", a.plain[0].c_str(), report.faults.size(),
                 report.faults.size() == 1 ? "" : "s");
    return DICT_FAULTS;
  }
  std::fprintf(out, "%s: sound, %zu entries%s\n", a.plain[0].c_str(), report.entries.size(),
               words_path != nullptr ? ", every word of the list accepted" : "");
  return DICT_OK;
}

// Ends a command that wrote to `out`: what could not be written makes the run fail.
int finish_output(std::FILE* out, std::FILE* err, int status) {
  errno = 0;
  const bool flushed = std::fflush(out) == 0;
  if (flushed && std::ferror(out) == 0) return status;
  const int failure = errno;
  std::fprintf(err, "lexigard-dict: cannot write the output: %s\n",
               failure != 0 ? reason(failure).c_str() : "write error");
  return DICT_TROUBLE;
}

}  // namespace

int run_dict_tool(int argc, char** argv, std::FILE* out, std::FILE* err,
                  const BuildStepHook& at_step) {
  if (argc < 2) return usage_error(err, "no command given");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(HELP, out);
    std::fputs("\n", out);
    std::fputs(USAGE, out);
    return finish_output(out, err, DICT_OK);
  }
  if (command == "build") return run_build(argc, argv, err, at_step);
  if (command == "dump") return finish_output(out, err, run_dump(argc, argv, out, err));
  if (command == "verify") return finish_output(out, err, run_verify(argc, argv, out, err));
  return usage_error(err, "unknown command " + command);
}

}  // namespace lexigard
