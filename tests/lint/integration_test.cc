// lexigard-lint with the tools that run it: pre-commit's hook and GitHub's problem matcher.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "lint_run.h"

namespace lexigard {
namespace {

using lint_testing::Result;
using lint_testing::run_program;
using lint_testing::slurp;
using lint_testing::TempDir;
using lint_testing::write_text;
namespace fs = std::filesystem;

const fs::path SOURCE_DIR = LEXIGARD_SOURCE_DIR;

// Runs a shell command in `dir`; the build's programs come first on the PATH.
Result shell(const fs::path& dir, const std::string& command) {
  const std::string bin = fs::path(LEXIGARD_LINT_BINARY).parent_path().string();
  return run_program("/bin/sh", dir, {"-c", command}, "/dev/null",
                     {"PATH=" + bin + ":/usr/local/bin:/usr/bin:/bin", "LEXIGARD_DICT="});
}

// The hook of .pre-commit-hooks.yaml, run by the real pre-commit over a scratch repository:
// it fails on a misspelled Markdown file, leaves other files alone, and passes once fixed.
TEST(PreCommit, TheHookRunsOverTheDocumentsOfARepository) {
#ifndef LEXIGARD_HAS_BUNDLED_DICT
  GTEST_SKIP() << "the hook uses the bundled dictionary";
#endif
  if (shell("/", "command -v pre-commit && command -v git").status != 0) {
    GTEST_FAIL() << "pre-commit and git are needed (.ci/run installs them)";
  }
  TempDir dir;
  const fs::path repo = dir.path / "repo";
  fs::create_directories(repo);
  write_text(repo / "README.md", "A wrold of `cdoe` here.\n");
  write_text(repo / "main.c", "int mian;\n");  // not a document: not checked
  const std::string setup =
      "git init -q . && git config user.email t@t && git config user.name t && "
      "git add -A && git commit -qm start";
  ASSERT_EQ(shell(repo, setup).status, 0);
  // No network: the hook is of language system, from the source tree itself.
  const std::string run = "PRE_COMMIT_HOME=" + (dir.path / "cache").string() +
                          " pre-commit try-repo " + SOURCE_DIR.string() +
                          " lexigard-lint --all-files --verbose";
  Result r = shell(repo, run);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("README.md:1:3: wrold"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.out.find("cdoe"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("mian"), std::string::npos) << r.out;
  write_text(repo / "README.md", "A world of `cdoe` here.\n");
  r = shell(repo, "git commit -qam fix && " + run);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// The pattern of the problem matcher, applied to real findings as the runner applies it to each
// line of a log.
TEST(ProblemMatcher, ItsPatternReadsTheLineFormat) {
  const std::string matcher = slurp(SOURCE_DIR / ".github" / "lexigard-lint-matcher.json");
  std::smatch found;
  ASSERT_TRUE(
      std::regex_search(matcher, found, std::regex(R"re("regexp": "((?:[^"\\]|\\.)*)")re")));
  const std::string pattern = std::regex_replace(found[1].str(), std::regex(R"(\\\\)"), "\\");
  for (const char* field : {R"("file": 1)", R"("line": 2)", R"("column": 3)", R"("message": 4)"}) {
    EXPECT_NE(matcher.find(field), std::string::npos) << field;
  }
  TempDir dir;
  fs::create_directories(dir.path / "doc s");
  write_text(dir.path / "doc s" / "a:b.md", "fine\n  \xC3\xA9tqzx\n");
  const Result r = shell(dir.path, "lexigard-lint 'doc s/a:b.md'");
  ASSERT_EQ(r.status, 1) << r.err;
  const std::regex line(pattern);
  std::smatch m;
  const std::string first = r.out.substr(0, r.out.find('\n'));
  ASSERT_TRUE(std::regex_match(first, m, line)) << first << " against " << pattern;
  EXPECT_EQ(m[1], "doc s/a:b.md");
  EXPECT_EQ(m[2], "2");
  EXPECT_EQ(m[3], "4");  // two spaces and a two-byte character before the t
  EXPECT_EQ(m[4], "tqzx");
}

}  // namespace
}  // namespace lexigard
