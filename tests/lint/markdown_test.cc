// What Markdown mode leaves of a text: code, link targets and HTML masked, prose kept.
#include "lint/markdown.h"

#include <gtest/gtest.h>

#include <string>

namespace lexigard {
namespace {

// The words the masked text still holds, one space between them.
std::string prose(const std::string& text, std::size_t piece) {
  MarkdownState state;
  start_markdown(&state);
  std::string masked(text.size() + ENTITY_LIMIT, '\0');
  std::size_t written = 0;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    const std::size_t n = std::min(piece, text.size() - at);
    written += mask_markdown(&state, reinterpret_cast<const std::uint8_t*>(text.data() + at), n,
                             reinterpret_cast<std::uint8_t*>(masked.data() + written));
    EXPECT_LE(written, at + n);
  }
  written += finish_markdown(&state, reinterpret_cast<std::uint8_t*>(masked.data() + written));
  EXPECT_EQ(written, text.size());
  masked.resize(written);
  EXPECT_EQ(std::count(masked.begin(), masked.end(), '\n'),
            std::count(text.begin(), text.end(), '\n'));
  std::string words;
  std::string word;
  for (const char c : masked + " ") {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      word += c;
    } else if (!word.empty()) {
      words += (words.empty() ? "" : " ") + word;
      word.clear();
    }
  }
  return words;
}

TEST(Markdown, SkipsCodeTargetsAndHtmlAndKeepsProse) {
  static const struct {
    const char* text;
    const char* words;
  } cases[] = {
      {"# A heading\n", "A heading"},
      {"Some `inline code` here\n", "Some here"},
      {"Two ``code with ` inside`` ticks\n", "Two ticks"},
      {"```cpp\nint mian() {}\n```\nafter\n", "after"},
      {"~~~~\nfoo\n~~~\nstill\n~~~~\nout\n", "out"},  // a shorter fence does not close
      {"para\n\n    indented code\n    more\n\nback\n", "para back"},
      {"para\n    not code: it continues the paragraph\n",
       "para not code it continues the paragraph"},
      {"A [link text](http://example.com/pth \"tilte\") end\n", "A link text end"},
      {"An ![image alt](img/pic.png) end\n", "An image alt end"},
      {"A [reference][lbl] link\n", "A reference link"},
      {"[docs]: https://example.com/a \"Tilte\"\nnext\n", "docs next"},  // the label stays
      {"An <https://example.com/autolink> here\n", "An here"},
      {"Some <span class=\"clss\">html</span> text\n", "Some html text"},
      {"A <!-- a commnt\nover lines --> after\n", "A after"},
      {"| Col one | Col two |\n|---|---|\n| cell | cel |\n", "Col one Col two cell cel"},
      {"- a list *item* with __strong__ words\n", "a list item with strong words"},
      {"an unclosed `tick\n\nnew paragraph\n", "an unclosed new paragraph"},
      {"a < b and c > d\n", "a b and c d"},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{1}, std::size_t{3}}) {
      EXPECT_EQ(prose(c.text, piece), c.words) << c.text << " in pieces of " << piece;
    }
  }
  // Character references are masked wherever the pieces are cut; a run too long to be one,
  // or one not ended by the end of the text, is kept.
  const std::string name(31, 'x');
  for (const std::size_t piece : {std::size_t{1000}, std::size_t{1}, std::size_t{3}}) {
    EXPECT_EQ(prose("Fish &amp; chips &#169; &nosemi text\n", piece), "Fish chips nosemi text")
        << piece;
    EXPECT_EQ(prose("a &" + name + "; b &" + name + "x; c", piece), "a b " + name + "x c") << piece;
    EXPECT_EQ(prose("at the end &amp", piece), "at the end amp") << piece;
    // A backtick or a tilde ends one; the code that follows is masked as code.
    EXPECT_EQ(prose("a &am`x` b &c" + std::string(60, '~') + "d; e", piece), "a am b c d e")
        << piece;
  }
}

}  // namespace
}  // namespace lexigard
