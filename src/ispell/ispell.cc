// lexigard-ispell: the command line, the dictionary and the personal list, the three modes.
#include "ispell/ispell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "frontend/dictionary_set.h"
#include "frontend/personal_words.h"
#include "ispell/pipe.h"

namespace lexigard {
namespace {

constexpr const char* PROGRAM = "lexigard-ispell";

constexpr const char* USAGE =
    "Usage: lexigard-ispell -a [-d DIR|NAME] [-p FILE] [-t]   answer lines over a pipe\n"
    "       lexigard-ispell -l [-d DIR|NAME] [-p FILE] [-t]   list the unknown words of the input\n"
    "       lexigard-ispell -v | -vv                          the version line\n"
    "Speaks the protocol of `ispell -a` with lexigard's dictionary; it offers no suggestions.\n"
    "Other ispell options are accepted and ignored.\n";

// The options of ispell that take a value, given in the same word (-dNAME) or the next (-d NAME).
constexpr std::string_view VALUE_OPTIONS = "dpwWLTf";

enum Action : int { ACTION_NONE = 0, ACTION_ANSWER, ACTION_LIST, ACTION_VERSION, ACTION_HELP };

struct Options {
  Action action = ACTION_NONE;
  std::string dictionary;  // -d, the last one given; empty: none
  std::string personal;    // -p, the last one given; empty: none
  bool tex = false;        // -t
};

bool parse_options(int argc, char** argv, Options* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help") {
      o->action = ACTION_HELP;
      continue;
    }
    // Files and long options (--encoding=utf-8 and the like) are not this program's business.
    if (a.size() < 2 || a[0] != '-' || a[1] == '-') continue;
    const char letter = a[1];
    if (VALUE_OPTIONS.find(letter) != std::string_view::npos) {
      std::string value;
      if (a.size() > 2) {
        value = std::string(a.substr(2));
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        *error = "option -" + std::string(1, letter) + " needs a value";
        return false;
      }
      if (letter == 'd') o->dictionary = value;
      if (letter == 'p') o->personal = value;
      continue;
    }
    if (a == "-a") {
      o->action = o->action == ACTION_VERSION ? o->action : ACTION_ANSWER;
    } else if (a == "-l") {
      o->action = o->action == ACTION_VERSION ? o->action : ACTION_LIST;
    } else if (a == "-v" || a == "-vv") {
      o->action = ACTION_VERSION;
    } else if (a == "-t") {
      o->tex = true;
    } else if (a == "-n") {
      o->tex = false;
    }
    // Any other option of ispell (-m, -B, -C, -S, -x and so on) changes nothing here.
  }
  return true;
}

bool is_folder(const std::string& path) {
  struct stat st = {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The dictionary folders that -d names, or those found without it.
std::vector<std::string> folders_for(const std::string& dictionary, std::string* message) {
  if (dictionary.empty()) return dictionary_folders({}, std::getenv(DICTIONARY_VARIABLE), message);
  if (names_bundled_dictionary(dictionary)) {
    std::vector<std::string> folders = bundled_dictionary_folders(running_program());
    if (folders.empty()) *message = "-d " + dictionary + ": no bundled dictionary is installed";
    return folders;
  }
  if (is_folder(dictionary)) return {dictionary};
  *message = "-d " + dictionary +
             ": no such dictionary folder (the names default, en_US, american, en and english mean "
             "the bundled dictionary)";
  return {};
}

// Reads the personal list; a file that does not exist yet is an empty list, made on the first
// save.
bool read_personal_list(const std::string& path, PersonalWords* words, std::string* message) {
  words->name = path;
  if (path.empty()) return true;
  struct stat st = {};
  if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
  if (S_ISDIR(st.st_mode)) {
    *message = path + ": Is a directory";
    return false;
  }
  return read_personal_words(path, words, message);
}

}  // namespace

std::string ispell_version_line() {
  return std::string("@(#) International Ispell Version 3.1.20 (but really lexigard ") +
         LEXIGARD_VERSION + ")";
}

bool names_bundled_dictionary(const std::string& name) {
  return name == "default" || name == BUNDLED_MAIN || name == "american" || name == "en" ||
         name == "english";
}

int run_ispell(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parse_options(argc, argv, &options, &error)) {
    std::fprintf(stderr, "%s: %s\n%s", PROGRAM, error.c_str(), USAGE);
    return ISPELL_TROUBLE;
  }
  switch (options.action) {
    case ACTION_HELP:
      std::fputs(USAGE, stdout);
      return ISPELL_OK;
    case ACTION_VERSION:
      std::printf("%s\n", ispell_version_line().c_str());
      return std::fflush(stdout) == 0 ? ISPELL_OK : ISPELL_TROUBLE;
    case ACTION_NONE:
      std::fprintf(stderr, "%s: give -a, -l or -v\n%s", PROGRAM, USAGE);
      return ISPELL_TROUBLE;
    default:
      break;
  }

  // Everything that can fail to load does so before the version line: a client that has read
  // the line waits for answers.
  const std::vector<std::string> folders = folders_for(options.dictionary, &error);
  if (folders.empty()) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, error.c_str());
    return ISPELL_TROUBLE;
  }
  DictionarySet set;
  if (!load_dictionary_set(folders, &set, &error)) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, error.c_str());
    return ISPELL_TROUBLE;
  }
  const auto session = std::make_unique<PipeSession>();
  if (!read_personal_list(options.personal, &session->personal, &error)) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, error.c_str());
    return ISPELL_TROUBLE;
  }
  session->personal_path = options.personal;

  // A client that goes away ends the session as a failed write, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  const PipeMode mode = options.action == ACTION_LIST ? PIPE_LIST : PIPE_ANSWERS;
  start_session(session.get(), &set, mode, STDIN_FILENO, STDOUT_FILENO);
  session->tex = options.tex;
  if (mode == PIPE_ANSWERS) {
    const std::string banner = ispell_version_line() + "\n";
    if (write(STDOUT_FILENO, banner.data(), banner.size()) != static_cast<ssize_t>(banner.size())) {
      return ISPELL_TROUBLE;
    }
  }
  const bool ok = run_session(session.get());
  if (session->write_failed) {
    std::fprintf(stderr, "%s: error writing the answers\n", PROGRAM);
  }
  return ok ? ISPELL_OK : ISPELL_TROUBLE;
}

}  // namespace lexigard
