// The lexigard-dict command line: build, dump and verify.
#include "builder/dict_tool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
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
    "      Writes the four files into DIR, created if missing. Each file is written under a\n"
    "      temporary name and renamed into place once all four are complete.\n"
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
    "      --report FILE  writes the words left out to FILE, one per line.\n"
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
    "      Checks every rule of the format: key order and key text size, a code table without\n"
    "      cycles or halves out of range and nesting within the search's limit, entry order,\n"
    "      prefix and text lengths, each block's count of decoded bytes, and that the code\n"
    "      read after a block's counted bytes completes no entry. With --words, also\n"
    "      that lexigard accepts every word of FILE in the case in which it is written;\n"
    "      --except FILE names words not to require, such as the list of a build's --report.\n"
    "      Prints each fault found, with the file and the place.\n"
    "\n"
    "Exit status: 0 done without fault; 1 verify found a fault; 2 a wrong command line, a file\n"
    "that cannot be read or written, or a word list that cannot be built.\n";

constexpr const auto& FILE_NAMES = DATA_FILE_NAMES;

bool read_file(const std::string& path, std::string* text, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

bool read_dictionary(const std::string& dir, DictionaryFiles* files, std::string* error) {
  std::vector<std::uint8_t>* parts[4] = {&files->bisrch, &files->comp, &files->ram, &files->disk};
  for (int i = 0; i < 4; ++i) {
    std::string bytes;
    if (!read_file((std::filesystem::path(dir) / FILE_NAMES[i]).string(), &bytes, error)) {
      return false;
    }
    parts[i]->assign(bytes.begin(), bytes.end());
  }
  return true;
}

bool write_all(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// Writes the four files under temporary names, then renames them into place.
bool write_dictionary(const std::string& dir, const DictionaryFiles& files, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    *error = "cannot create " + dir + ": " + ec.message();
    return false;
  }
  const std::vector<std::uint8_t>* parts[4] = {&files.bisrch, &files.comp, &files.ram, &files.disk};
  std::filesystem::path temporary[4];
  const std::string tag = ".tmp-" + std::to_string(getpid());
  for (int i = 0; i < 4; ++i) {
    temporary[i] = std::filesystem::path(dir) / (std::string(".") + FILE_NAMES[i] + tag);
    if (!write_all(temporary[i], *parts[i])) {
      *error = "cannot write " + temporary[i].string();
      for (int j = 0; j <= i; ++j) std::filesystem::remove(temporary[j], ec);
      return false;
    }
  }
  for (int i = 0; i < 4; ++i) {
    std::filesystem::rename(temporary[i], std::filesystem::path(dir) / FILE_NAMES[i], ec);
    if (ec) {
      *error = "cannot put " + (std::filesystem::path(dir) / FILE_NAMES[i]).string() +
               " in place: " + ec.message();
      for (int j = i; j < 4; ++j) std::filesystem::remove(temporary[j], ec);
      return false;
    }
  }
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

int run_build(int argc, char** argv, std::FILE* err) {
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
  if (!read_file(*words_path, &words, &error)) return trouble(err, error);
  if (const std::string* p = a.get("--freq"); p != nullptr && !read_file(*p, &freq, &error)) {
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
  if (const std::string* report = a.get("--report")) {
    std::vector<std::uint8_t> lines;
    for (const std::string& w : r.summary.dropped) {
      lines.insert(lines.end(), w.begin(), w.end());
      lines.push_back('\n');
    }
    if (!write_all(*report, lines)) return trouble(err, "cannot write " + *report);
  }
  if (!write_dictionary(*out_dir, r.files, &error)) return trouble(err, error);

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
  const CheckReport report = check_format(files);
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
  CheckReport report = check_format(files);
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

}  // namespace

int run_dict_tool(int argc, char** argv, std::FILE* out, std::FILE* err) {
  if (argc < 2) return usage_error(err, "no command given");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(HELP, out);
    std::fputs("\n", out);
    std::fputs(USAGE, out);
    return DICT_OK;
  }
  if (command == "build") return run_build(argc, argv, err);
  if (command == "dump") return run_dump(argc, argv, out, err);
  if (command == "verify") return run_verify(argc, argv, out, err);
  return usage_error(err, "unknown command " + command);
}

}  // namespace lexigard
