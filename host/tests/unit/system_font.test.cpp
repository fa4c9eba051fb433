// The style sheet that names the page's system face: the family name, which comes
// from the user's desktop settings, stays one CSS string whatever it holds.
#include <gtest/gtest.h>

#include "app/system_font.h"

namespace quorin {
namespace {

TEST(SystemFont, TheFamilyIsOneQuotedCssStringOrNoSheetAtAll) {
  struct Case {
    std::string family;
    std::optional<std::string> sheet;
  } cases[] = {
      {"DejaVu Sans", R"(:root { --system-font: "DejaVu Sans"; })"},
      {"Noto Sans CJK JP 日本語", R"(:root { --system-font: "Noto Sans CJK JP 日本語"; })"},
      // A quote or a backslash would end the string early or escape its closing quote.
      {R"(Evil"; } body { display: none)", R"(:root { --system-font: "Evil\"; } body { display: none"; })"},
      {R"(Back\slash)", R"(:root { --system-font: "Back\\slash"; })"},
      {R"(Trailing\)", R"(:root { --system-font: "Trailing\\"; })"},
      {"'Single' /* comment */", R"(:root { --system-font: "'Single' /* comment */"; })"},
      // A line break ends a CSS string as an error; no family has one, or any control character.
      {"", std::nullopt},
      {"Two\nLines", std::nullopt},
      {std::string("Nul\0Byte", 8), std::nullopt},
      {"Tab\there", std::nullopt},
      {"Del\x7f", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(systemFontStyleSheet(c.family), c.sheet) << c.family;
}

}  // namespace
}  // namespace quorin
