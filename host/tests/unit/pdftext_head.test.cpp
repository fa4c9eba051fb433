// The first line of the PDF text helper's output: the page count, the outline as
// written, and the document's title cleaned of what the page must not show.
#include <gtest/gtest.h>

#include <string>

#include "app/json.h"
#include "pdftext/json_text.h"

namespace {

using quorin::Json;
using quorin::pdftext::headLine;
using quorin::pdftext::kMaxTitleChars;

// The head line parsed as the page parses it.
Json head(std::u32string_view title) {
  const std::string line = headLine(3, "[[\"Uno\",0]]", title);
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
  for (const unsigned char c : line.substr(0, line.size() - 1)) EXPECT_TRUE(c >= 0x20 && c < 0x80) << line;
  return Json::parse(line);
}

TEST(PdfTextHead, TheTitleIsGivenCleanedAndAbsentWhenNothingIsLeft) {
  struct Case {
    std::u32string raw;
    const char* shown;  // UTF-8, or nullptr for no title
  };
  const Case cases[] = {
      {U"Cien años de soledad", "Cien años de soledad"},
      {U"  Título\tcon\r\nsaltos \u2028y\u0007 campana\u0085 ", "Título con saltos y campana"},
      {U"\"Comillas\" y \\barra", "\"Comillas\" y \\barra"},
      {U"𝔘nicode más allá del plano básico", "𝔘nicode más allá del plano básico"},
      {std::u32string(U"Roto ") + char32_t{0xd800} + char32_t{0x110000}, "Roto \uFFFD\uFFFD"},
      {U"", nullptr},
      {U" \t\u00a0\u3000\u0001 ", nullptr},
  };
  for (const auto& c : cases) {
    const Json j = head(c.raw);
    EXPECT_EQ(j.at("pages"), 3);
    EXPECT_EQ(j.at("outline"), Json::parse("[[\"Uno\",0]]"));
    if (c.shown) {
      EXPECT_EQ(j.value("title", ""), c.shown);
    } else {
      EXPECT_FALSE(j.contains("title")) << j.dump();
    }
  }
}

TEST(PdfTextHead, ALongTitleIsCutToItsBoundAndEndsInAnEllipsis) {
  const std::u32string exact(kMaxTitleChars, U'a');
  EXPECT_EQ(head(exact).at("title"), std::string(kMaxTitleChars, 'a'));
  // Characters beyond U+FFFF count as one each; a space before the cut goes.
  std::u32string longer(kMaxTitleChars - 2, U'𝔘');
  longer += U" bcd";
  const std::string cut = head(longer).at("title");
  EXPECT_EQ(cut, [] {
    std::string s;
    for (std::size_t k = 0; k < kMaxTitleChars - 2; ++k) s += "𝔘";
    return s + "…";
  }());
  EXPECT_EQ(head(std::u32string(100000, U'x')).at("title").get<std::string>().size(), kMaxTitleChars - 1 + 3);
}

}  // namespace
