// Long dialog texts: a short head, the rest for the scrolled details area.
#include <gtest/gtest.h>

#include "app/dialog_text.h"

namespace quorin {
namespace {

// Runs splitDialogText over a table of texts: 400 bytes or four short lines come back whole with
// empty details, while a longer text gives its first line as head and the remainder as details,
// or, without a line break, a shortened head and the full text as details.
TEST(DialogText, ShortTextsStayWholeLongOnesSplitAfterTheFirstLine) {
  const std::string converter = "ebook-convert terminó con código 1\nSTDOUT:\nuno\ndos\ntres\nSTDERR:\n";
  // The two UTF-8 bytes of é sit at offsets 299 and 300, so a plain cut at 300 bytes would split
  // it.
  const std::string longLine = std::string(299, 'x') + "é" + std::string(150, 'y');
  struct Case {
    std::string text, head, details;
  } cases[] = {
      {"¿Reanudar desde el último punto guardado?", "¿Reanudar desde el último punto guardado?", ""},
      {"a\nb\nc\nd", "a\nb\nc\nd", ""},
      {std::string(400, 'z'), std::string(400, 'z'), ""},
      {std::string(401, 'z'), std::string(300, 'z') + "…", std::string(401, 'z')},
      {converter, "ebook-convert terminó con código 1", "STDOUT:\nuno\ndos\ntres\nSTDERR:\n"},
      {"corto\n" + std::string(500, 'w'), "corto", std::string(500, 'w')},
      {longLine, std::string(299, 'x') + "…", longLine},  // never cut inside é
  };
  for (const auto& c : cases) {
    const DialogText parts = splitDialogText(c.text);
    EXPECT_EQ(parts.head, c.head) << c.text.substr(0, 40);
    EXPECT_EQ(parts.details, c.details) << c.text.substr(0, 40);
  }
}

}  // namespace
}  // namespace quorin
