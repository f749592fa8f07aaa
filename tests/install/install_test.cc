// Checks what a user gets: the manual pages, an installed tree and the Debian package.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
// g++ 12 warns, wrongly, of an uninitialised std::function inside <regex> when it optimises for
// the sanitizers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#else
#include <regex>
#endif
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "support/child_run.h"

namespace lexigard {
namespace {

namespace fs = std::filesystem;

// Where the built tree and the fixtures are; set by tests/install/CMakeLists.txt.
const fs::path BUILD_DIR = LEXIGARD_BUILD_DIR;
const fs::path FIXTURE_DIR = LEXIGARD_FIXTURE_DIR;
const fs::path SOURCE_DIR = LEXIGARD_SOURCE_DIR;
const std::string VERSION = LEXIGARD_VERSION;

const char* const MAN_PAGES[] = {"lexigard.1", "lexigard-dict.1", "lexigard-lint.1",
                                 "lexigard-ispell.1"};

#ifdef LEXIGARD_HAS_BUNDLED_DICT
// What a run of the bundled dictionary over a fixture gives.
struct SampleCase {
  const char* file;  // fixture in tests/install/
  int status;        // expected exit status
  const char* out;   // expected standard output
};
const SampleCase SAMPLES[] = {
    {"sample.txt", 1, "recieve\nseperate\nwierd.\nTeh\n"},
    {"known.txt", 0, ""},
};
#endif

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

using testing::read_file;

// Quotes a text for the shell.
std::string quoted(const std::string& text) {
  std::string q = "'";
  for (const char c : text) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}
std::string quoted(const fs::path& p) { return quoted(p.string()); }

// A folder of its own for one test, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "lexigard-install-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs a shell command with no standard input and gives back its streams and status;
// a command that is not installed comes back with status 127.
Result shell(const std::string& command) {
  const TempDir streams;
  const fs::path out = streams.path() / "out";
  const fs::path err = streams.path() / "err";
  const std::string line =
      "{ " + command + "\n} <" + "/dev/null >" + quoted(out) + " 2>" + quoted(err);
  const int raw = std::system(line.c_str());
  Result r;
  r.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

std::string describe(const std::string& command, const Result& r) {
  return command + "\nstatus " + std::to_string(r.status) + "\nstdout:\n" + r.out + "\nstderr:\n" +
         r.err;
}

// Runs a command that must succeed and gives back its standard output.
std::string must(const std::string& command) {
  const Result r = shell(command);
  EXPECT_EQ(r.status, 0) << describe(command, r);
  return r.out;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The roff source of a built manual page, with each escaped hyphen as a plain one.
std::string man_source(const char* page) {
  return std::regex_replace(read_file(BUILD_DIR / "man" / page), std::regex(R"(\\-)"), "-");
}

// Every regular file under `root`, as paths relative to it.
std::set<std::string> files_under(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  }
  return files;
}

// The files an install holds, relative to its prefix.
std::set<std::string> expected_files() {
  std::set<std::string> files = {"bin/lexigard",
                                 "bin/lexigard-lint",
                                 "bin/lexigard-ispell",
                                 "share/man/man1/lexigard.1.gz",
                                 "share/man/man1/lexigard-dict.1.gz",
                                 "share/man/man1/lexigard-lint.1.gz",
                                 "share/man/man1/lexigard-ispell.1.gz",
                                 "share/doc/lexigard/copyright"};
#ifdef LEXIGARD_HAS_BUILDER
  files.insert("bin/lexigard-dict");
#endif
#ifdef LEXIGARD_HAS_BUNDLED_DICT
  for (const char* dictionary : {"share/lexigard/en_US/", "share/lexigard/en_US-extra/"}) {
    for (const char* name : {"bisrch.dat", "comp.dat", "ram.tab", "disk.tab", "LICENSE-words",
                             "LICENSE-frequency", "LICENSE-brown", "LICENSE-wordnet"}) {
      files.insert(std::string(dictionary) + name);
    }
  }
#endif
  return files;
}

// Checks the files of an installed tree: all there, nothing else, with the right modes.
void expect_layout(const fs::path& prefix, const std::set<std::string>& expected) {
  EXPECT_EQ(files_under(prefix), expected) << "under " << prefix;
  for (const std::string& file : expected) {
    struct stat st = {};
    ASSERT_EQ(lstat((prefix / file).c_str(), &st), 0) << file;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << file;
    const unsigned mode = st.st_mode & 07777U;
    const bool program = file.rfind("bin/", 0) == 0;
    EXPECT_EQ(mode, program ? 0755U : 0644U) << file;
  }
}

#ifdef LEXIGARD_HAS_BUNDLED_DICT
// Runs the installed lexigard on each sample in the idiom that the manual page shows:
// from the folder of the sample, in a subshell that moves into the dictionary's folder.
void expect_samples_checked(const fs::path& prefix) {
  const fs::path program = prefix / "bin" / "lexigard";
  const fs::path data = prefix / "share" / "lexigard" / "en_US";
  for (const SampleCase& c : SAMPLES) {
    SCOPED_TRACE(c.file);
    const std::string command = "cd " + quoted(FIXTURE_DIR) + " && (cd " + quoted(data) + " && " +
                                quoted(program) + " \"$OLDPWD/" + c.file + "\")";
    const Result r = shell(command);
    EXPECT_EQ(r.status, c.status) << describe(command, r);
    EXPECT_EQ(r.out, c.out) << describe(command, r);
    EXPECT_NE(r.err.find("Starting spellcheck\n"), std::string::npos) << r.err;
  }
  // lexigard-lint finds the installed dictionary itself, from any folder.
  const std::string lint = "cd " + quoted(FIXTURE_DIR) + " && LEXIGARD_DICT= " +
                           quoted(prefix / "bin" / "lexigard-lint") + " sample.txt known.txt";
  const Result linted = shell(lint);
  EXPECT_EQ(linted.status, 1) << describe(lint, linted);
  EXPECT_EQ(linted.out,
            "sample.txt:1:12: recieve\nsample.txt:1:43: seperate\nsample.txt:2:17: wierd.\n"
            "sample.txt:2:24: Teh\n")
      << describe(lint, linted);
  // So does lexigard-ispell, as an editor starts it.
  const std::string ispell = "cd " + quoted(FIXTURE_DIR) + " && LEXIGARD_DICT= " +
                             quoted(prefix / "bin" / "lexigard-ispell") +
                             " -a -m -B -d american <sample.txt";
  const Result answered = shell(ispell);
  EXPECT_EQ(answered.status, 0) << describe(ispell, answered);
  EXPECT_NE(answered.out.find("\n# recieve 11\n"), std::string::npos)
      << describe(ispell, answered);
  // Outside the dictionary's folder the data files are not found.
  const TempDir elsewhere;
  const std::string command = "cd " + quoted(elsewhere.path()) + " && " + quoted(program) + " " +
                              quoted(FIXTURE_DIR / SAMPLES[0].file);
  const Result r = shell(command);
  EXPECT_EQ(r.status, 2) << describe(command, r);
  EXPECT_EQ(r.out, "Error opening file bisrch.dat\n") << describe(command, r);
}

#endif

// --- Manual pages ---------------------------------------------------------------------------

TEST(ManPage, LintsCleanWithMandoc) {
  for (const char* page : MAN_PAGES) {
    const std::string command = "mandoc -T lint " + quoted(BUILD_DIR / "man" / page);
    const Result r = shell(command);
    EXPECT_NE(r.status, 127) << "mandoc is not installed; it lints the manual pages";
    EXPECT_EQ(r.status, 0) << describe(command, r);
    EXPECT_EQ(r.out + r.err, "") << describe(command, r);
  }
}

TEST(ManPage, FormatsWithoutWarnings) {
  for (const char* page : MAN_PAGES) {
    const std::string command = "MANWIDTH=80 man --warnings -l " + quoted(BUILD_DIR / "man" / page);
    const Result r = shell(command);
    EXPECT_NE(r.status, 127) << "man is not installed; it checks the manual pages";
    EXPECT_EQ(r.status, 0) << describe(command, r);
    EXPECT_EQ(r.err, "") << describe(command, r);
    EXPECT_NE(r.out.find("EXIT STATUS"), std::string::npos) << r.out;
  }
}

// Every line that lexigard can end a run with is explained in its manual page.
TEST(ManPage, ExplainsEveryMessageOfLexigard) {
  const std::string page = man_source("lexigard.1");
  const fs::path program = BUILD_DIR / "bin" / "lexigard";
  const TempDir dir;
  std::ofstream(dir.path() / "text.txt") << "hello\n";
  std::ofstream(dir.path() / "bisrch.dat") << "short";
  const struct {
    const char* args;      // command line after the program
    const char* message;   // the line it prints
    bool with_short_keys;  // run in the folder with a short bisrch.dat
  } cases[] = {
      {"", "USAGE - lexigard <input file>", false},
      {"no-such-file.txt", "Error opening input file", false},
      {"text.txt", "Error reading the binary search data", true},
  };
  const TempDir empty;
  std::ofstream(empty.path() / "text.txt") << "hello\n";
  for (const auto& c : cases) {
    const fs::path cwd = c.with_short_keys ? dir.path() : empty.path();
    const std::string command = "cd " + quoted(cwd) + " && " + quoted(program) + " " + c.args;
    const Result r = shell(command);
    EXPECT_EQ(r.status, 2) << describe(command, r);
    EXPECT_EQ(r.out.rfind(c.message, 0), 0U) << describe(command, r);
    EXPECT_NE(page.find(c.message), std::string::npos) << c.message;
  }
  const std::string command = "cd " + quoted(empty.path()) + " && " + quoted(program) + " text.txt";
  const Result r = shell(command);
  EXPECT_EQ(r.out, "Error opening file bisrch.dat\n") << describe(command, r);
  EXPECT_NE(page.find(trimmed(r.out)), std::string::npos);
}

// Every message that loading a dictionary can end with is explained in lexigard's page.
TEST(ManPage, ExplainsEveryLoadingMessage) {
  const std::string page = man_source("lexigard.1");
  for (int status = LOAD_OK + 1; status < LOAD_STATUS_COUNT; ++status) {
    const std::string message = trimmed(load_message(static_cast<LoadStatus>(status)));
    ASSERT_FALSE(message.empty()) << status;
    EXPECT_NE(page.find(".B " + message + "\n"), std::string::npos) << message;
  }
}

#ifdef LEXIGARD_HAS_BUILDER
// The manual page and the builder's own help name the same subcommands and options.
TEST(ManPage, AgreesWithTheBuildersHelp) {
  const Result help = shell(quoted(BUILD_DIR / "bin" / "lexigard-dict") + " --help");
  ASSERT_EQ(help.status, 0) << help.err;
  const std::string text = help.out + help.err;
  const std::string page = man_source("lexigard-dict.1");
  const std::regex option(R"(--[a-z][a-z-]*)");
  std::set<std::string> in_help;
  std::set<std::string> in_page;
  for (std::sregex_iterator i(text.begin(), text.end(), option), end; i != end; ++i)
    in_help.insert(i->str());
  for (std::sregex_iterator i(page.begin(), page.end(), option), end; i != end; ++i)
    in_page.insert(i->str());
  EXPECT_EQ(in_page, in_help);
  for (const char* subcommand : {"build", "dump", "verify"}) {
    EXPECT_NE(text.find(subcommand), std::string::npos) << subcommand;
    EXPECT_NE(page.find(std::string(".B lexigard-dict ") + subcommand), std::string::npos)
        << subcommand;
  }
}
#endif

// --- cmake --install ------------------------------------------------------------------------

class Install : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_dir = new TempDir;
    install_result =
        new Result(shell(quoted(std::string(LEXIGARD_CMAKE)) + " --install " + quoted(BUILD_DIR) +
                         " --prefix " + quoted(prefix_dir->path())));
  }
  static void TearDownTestSuite() {
    delete install_result;
    delete prefix_dir;
  }
  void SetUp() override { ASSERT_EQ(install_result->status, 0) << install_result->err; }
  static const fs::path& prefix() { return prefix_dir->path(); }

  static TempDir* prefix_dir;
  static Result* install_result;
};
TempDir* Install::prefix_dir = nullptr;
Result* Install::install_result = nullptr;

TEST_F(Install, PutsEveryFileInItsPlace) { expect_layout(prefix(), expected_files()); }

TEST_F(Install, InstallsTheLintedManualPages) {
  for (const char* page : MAN_PAGES) {
    const fs::path installed = prefix() / "share/man/man1" / (std::string(page) + ".gz");
    EXPECT_EQ(must("gzip -dc " + quoted(installed)), read_file(BUILD_DIR / "man" / page)) << page;
  }
}

#ifdef LEXIGARD_HAS_BUNDLED_DICT
TEST_F(Install, InstallsTheBuiltDictionaries) {
  for (const char* dictionary : {"en_US", "en_US-extra"}) {
    for (const char* name : {"bisrch.dat", "comp.dat", "ram.tab", "disk.tab"}) {
      EXPECT_EQ(read_file(prefix() / "share/lexigard" / dictionary / name),
                read_file(BUILD_DIR / dictionary / name))
          << dictionary << "/" << name;
    }
  }
}

TEST_F(Install, ChecksASampleFromAnywhere) { expect_samples_checked(prefix()); }
#endif

// --- cpack -G DEB ---------------------------------------------------------------------------

class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_dir = new TempDir;
    const fs::path out = work_dir->path() / "out";
    pack_result = new Result(shell(quoted(std::string(LEXIGARD_CPACK)) + " -G DEB --config " +
                                   quoted(BUILD_DIR / "CPackConfig.cmake") + " -B " + quoted(out)));
    for (const auto& entry : fs::directory_iterator(out)) {
      if (entry.path().extension() == ".deb") package_file = new fs::path(entry.path());
    }
    if (package_file != nullptr) {
      extract_result = new Result(
          shell("dpkg-deb -x " + quoted(*package_file) + " " + quoted(work_dir->path() / "root")));
    }
  }
  static void TearDownTestSuite() {
    delete extract_result;
    delete package_file;
    delete pack_result;
    delete work_dir;
  }
  void SetUp() override {
    ASSERT_EQ(pack_result->status, 0) << pack_result->out << pack_result->err;
    ASSERT_NE(package_file, nullptr) << "cpack wrote no .deb: " << pack_result->out;
    ASSERT_EQ(extract_result->status, 0) << extract_result->err;
  }
  static std::string field(const char* name) {
    return trimmed(must("dpkg-deb -f " + quoted(*package_file) + " " + name));
  }
  static fs::path root() { return work_dir->path() / "root"; }

  static TempDir* work_dir;
  static Result* pack_result;
  static fs::path* package_file;
  static Result* extract_result;
};
TempDir* DebianPackage::work_dir = nullptr;
Result* DebianPackage::pack_result = nullptr;
fs::path* DebianPackage::package_file = nullptr;
Result* DebianPackage::extract_result = nullptr;

TEST_F(DebianPackage, CarriesItsMetadata) {
  const std::string arch = trimmed(must("dpkg --print-architecture"));
  const struct {
    const char* name;
    std::string value;
  } fields[] = {
      {"Package", "lexigard"}, {"Version", VERSION},     {"Architecture", arch},
      {"Section", "text"},     {"Priority", "optional"},
  };
  for (const auto& f : fields) EXPECT_EQ(field(f.name), f.value) << f.name;
  EXPECT_TRUE(std::regex_match(field("Maintainer"), std::regex(R"([^<>]+ <[^<>@ ]+@[^<>@ ]+>)")))
      << field("Maintainer");
  const std::string description = field("Description");
  EXPECT_NE(description.find("spelling"), std::string::npos) << description;
  EXPECT_EQ(package_file->filename().string(), "lexigard_" + VERSION + "_" + arch + ".deb");
}

// The packages that own the shared libraries a program loads, as the dynamic loader finds them
// here; none for a static program.
std::set<std::string> packages_of_libraries(const fs::path& program) {
  const Result ldd = shell("ldd " + quoted(program));
  std::set<std::string> packages;
  if (ldd.status != 0) {
    EXPECT_NE((ldd.out + ldd.err).find("not a dynamic executable"), std::string::npos)
        << describe("ldd " + program.string(), ldd);
    return packages;
  }
  const std::regex library(R"((/\S+\.so[.0-9]*) \(0x)");
  for (std::sregex_iterator i(ldd.out.begin(), ldd.out.end(), library), end; i != end; ++i) {
    // With /lib merged into /usr/lib, a package may have registered either spelling of a path.
    const std::string path = (*i)[1];
    const std::string merged = path.rfind("/usr/", 0) == 0 ? path.substr(4) : "/usr" + path;
    Result owner = shell("dpkg -S " + quoted(path));
    if (owner.status != 0) owner = shell("dpkg -S " + quoted(merged));
    EXPECT_EQ(owner.status, 0) << "no package owns " << path << ": " << owner.err;
    if (owner.status == 0) packages.insert(owner.out.substr(0, owner.out.find_first_of(":,")));
  }
  return packages;
}

// Depends names the package of every shared library that a packaged program loads, and each
// package named is installed here in a version that satisfies it.
TEST_F(DebianPackage, DependsOnWhatTheProgramsNeed) {
  const std::string depends = field("Depends");
  const std::regex item(R"(([a-z0-9][a-z0-9+.-]+)(?: \((>=|=|<=|>>|<<) ([^)]+)\))?)");
  std::set<std::string> names;
  for (std::sregex_iterator i(depends.begin(), depends.end(), item), end; i != end; ++i) {
    const std::string name = (*i)[1];
    names.insert(name);
    const std::string installed = trimmed(must("dpkg-query -W -f '${Version}' " + quoted(name)));
    if (!(*i)[2].matched) continue;
    const std::string op = (*i)[2];
    const std::string relation = op == ">="   ? "ge"
                                 : op == "<=" ? "le"
                                 : op == "="  ? "eq"
                                 : op == ">>" ? "gt"
                                              : "lt";
    const std::string command = "dpkg --compare-versions " + quoted(installed) + " " + relation +
                                " " + quoted(std::string((*i)[3]));
    EXPECT_EQ(shell(command).status, 0)
        << name << " " << installed << " does not satisfy " << i->str();
  }
  for (const auto& entry : fs::directory_iterator(root() / "usr" / "bin")) {
    for (const std::string& package : packages_of_libraries(entry.path()))
      EXPECT_EQ(names.count(package), 1U)
          << entry.path().filename() << " needs " << package << "; Depends: " << depends;
  }
}

// What the package holds beyond an install: Debian's changelog and, when lexigard is linked
// statically, lintian's note that this is meant.
TEST_F(DebianPackage, HoldsWhatAnInstallHolds) {
  std::set<std::string> expected = expected_files();
  expected.insert("share/doc/lexigard/changelog.gz");
  const Result ldd = shell("ldd " + quoted(root() / "usr/bin/lexigard"));
  if ((ldd.out + ldd.err).find("not a dynamic executable") != std::string::npos)
    expected.insert("share/lintian/overrides/lexigard");
  expect_layout(root() / "usr", expected);
  // Nothing outside /usr, and every entry of the archive owned by root.
  for (const auto& entry : fs::directory_iterator(root()))
    EXPECT_EQ(entry.path().filename(), "usr") << entry.path();
  const std::string listing = must("dpkg-deb -c " + quoted(*package_file));
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);)
    EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
}

// The paragraphs of a machine-readable copyright file, each a map from field to value; a value
// of several lines keeps its lines, unindented, with " ." read as a blank line.
std::vector<std::map<std::string, std::string>> copyright_paragraphs(const std::string& text) {
  std::vector<std::map<std::string, std::string>> paragraphs(1);
  std::string field;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) {
      if (!paragraphs.back().empty()) paragraphs.emplace_back();
      field.clear();
    } else if (line[0] == ' ' && !field.empty()) {
      paragraphs.back()[field] += "\n" + (line == " ." ? std::string() : line.substr(1));
    } else {
      const std::size_t colon = line.find(':');
      EXPECT_NE(colon, std::string::npos) << "not a field: " << line;
      if (colon == std::string::npos) continue;
      field = line.substr(0, colon);
      const std::size_t value = line.find_first_not_of(' ', colon + 1);
      EXPECT_EQ(paragraphs.back().count(field), 0U) << "field given twice: " << field;
      paragraphs.back()[field] = value == std::string::npos ? "" : line.substr(value);
    }
  }
  if (paragraphs.back().empty()) paragraphs.pop_back();
  return paragraphs;
}

// The copyright file names the code and the sources of the lists, each under its licence, and
// carries each licence's full text as its file in the tree has it.
TEST_F(DebianPackage, CarriesTheCopyrightOfTheCodeAndBothLists) {
  const fs::path file = root() / "usr/share/doc/lexigard/copyright";
  const auto paragraphs = copyright_paragraphs(read_file(file));
  ASSERT_FALSE(paragraphs.empty()) << file;
  EXPECT_EQ(paragraphs[0].count("Format"), 1U);
  if (paragraphs[0].count("Format") == 1) {
    EXPECT_EQ(paragraphs[0].at("Format"),
              "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
  }
  std::map<std::string, std::string> license_of;  // Files pattern -> licence name
  std::map<std::string, std::string> copyright_of;
  std::map<std::string, std::string> text_of;     // licence name -> full text
  for (const auto& p : paragraphs) {
    if (p.count("Files") == 1) {
      EXPECT_EQ(p.count("Copyright"), 1U) << p.at("Files");
      EXPECT_EQ(p.count("License"), 1U) << p.at("Files");
      if (p.count("License") == 1) license_of[p.at("Files")] = p.at("License");
      if (p.count("Copyright") == 1) copyright_of[p.at("Files")] = p.at("Copyright");
    } else if (p.count("License") == 1) {
      const std::string& value = p.at("License");
      const std::size_t newline = value.find('\n');
      ASSERT_NE(newline, std::string::npos) << "licence without its text: " << value;
      text_of[value.substr(0, newline)] = value.substr(newline + 1);
    }
  }
  const struct {
    const char* files;    // the Files pattern
    const char* license;  // its licence
    const char* holder;   // part of its Copyright field
  } expected[] = {
      {"*", "Expat", "2026 the lexigard authors"},
      {"data/words.txt data/extra/words.txt", "SCOWL and Brown and WordNet", "Kevin Atkinson"},
      {"data/frequency.txt data/extra/frequency.txt", "ISC and Brown", "Zeke Sikelianos"},
  };
  EXPECT_EQ(license_of.size(), std::size(expected));
  for (const auto& e : expected) {
    SCOPED_TRACE(e.files);
    EXPECT_EQ(license_of[e.files], e.license);
    EXPECT_NE(copyright_of[e.files].find(e.holder), std::string::npos) << copyright_of[e.files];
  }
  const struct {
    const char* license;  // a licence named above
    const char* text;     // the file in the tree with its text
  } texts[] = {
      {"Expat", "LICENSE"},
      {"SCOWL", "data/LICENSE-words"},
      {"ISC", "data/LICENSE-frequency"},
      {"Brown", "data/LICENSE-brown"},
      {"WordNet", "data/LICENSE-wordnet"},
  };
  EXPECT_EQ(text_of.size(), std::size(texts));
  for (const auto& t : texts) {
    ASSERT_EQ(text_of.count(t.license), 1U) << "no text of " << t.license;
    EXPECT_EQ(text_of[t.license] + "\n", read_file(SOURCE_DIR / t.text)) << t.text;
  }
}

TEST_F(DebianPackage, CarriesTheChangelogOfItsVersion) {
  const std::string changelog =
      must("gzip -dc " + quoted(root() / "usr/share/doc/lexigard/changelog.gz"));
  EXPECT_EQ(changelog.substr(0, changelog.find('\n')),
            "lexigard (" + VERSION + ") unstable; urgency=medium");
}

// lintian, which Debian checks its packages with, finds no error and no warning.
TEST_F(DebianPackage, PassesLintian) {
  const std::string command = "lintian --fail-on error,warning " + quoted(*package_file);
  const Result r = shell(command);
  EXPECT_NE(r.status, 127) << "lintian is not installed; it checks the Debian package";
  EXPECT_EQ(r.status, 0) << describe(command, r);
  EXPECT_EQ(r.out, "") << describe(command, r);
}

#ifdef LEXIGARD_HAS_BUNDLED_DICT
TEST_F(DebianPackage, ChecksASampleOnceUnpacked) { expect_samples_checked(root() / "usr"); }
#endif

}  // namespace
}  // namespace lexigard
