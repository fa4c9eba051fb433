// The host's side of the page–host contract: what it derives from the formats list,
// and the installed files that must agree with it.
#include "contract.h"

#include <gtest/gtest.h>

#include <string>

#include "app/formats.h"
#include "test_support.h"

namespace quorin {
namespace {

TEST(Contract, FormatsGiveTheDialogFilterTheConverterCheckAndTheTexts) {
  // A name that several extensions share (HTML) is said once.
  EXPECT_EQ(documentsFilterName(), "Documentos (PDF, EPUB, TXT, MOBI, AZW3, FB2, DOCX, ODT, RTF, HTML, Markdown)");
  EXPECT_EQ(documentPatterns(),
            (std::vector<std::string>{"*.[Pp][Dd][Ff]", "*.[Ee][Pp][Uu][Bb]", "*.[Tt][Xx][Tt]", "*.[Mm][Oo][Bb][Ii]",
                                      "*.[Aa][Zz][Ww]3", "*.[Ff][Bb]2", "*.[Ff][Bb]2.[Zz][Ii][Pp]",
                                      "*.[Dd][Oo][Cc][Xx]", "*.[Oo][Dd][Tt]", "*.[Rr][Tt][Ff]", "*.[Hh][Tt][Mm][Ll]",
                                      "*.[Hh][Tt][Mm]", "*.[Xx][Hh][Tt][Mm][Ll]", "*.[Mm][Dd]"}));
  EXPECT_EQ(formatNames("o"), "PDF, EPUB, TXT, MOBI, AZW3, FB2, DOCX, ODT, RTF, HTML o Markdown");
  const struct {
    const char* path;
    bool converted;
  } cases[] = {
      {"/c/libro.mobi", true}, {"/c/LIBRO.AZW3", true}, {"/c/libro.rtf", true},       {"/c/libro.epub", false},
      {"/c/mobi", false},      {"/c/libro.azw", false}, {"/c/libro.mobi.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isConvertedFormat(c.path), c.converted) << c.path;
}

// The desktop entry's MIME list is the formats' MIME types, in their order.
TEST(Contract, TheDesktopEntryListsTheFormatsMimeTypes) {
  std::string expected;
  for (const auto& f : contract::kFormats) expected += f.mime;
  const std::string entry = testing::readFile(std::string(QUORIN_SOURCE_DIR) + "/packaging/com.quorin.reader.desktop");
  const auto at = entry.find("\nMimeType=");
  ASSERT_NE(at, std::string::npos);
  const auto start = at + std::string("\nMimeType=").size();
  EXPECT_EQ(entry.substr(start, entry.find('\n', start) - start), expected);
  EXPECT_NE(entry.find("Comment=Lector rápido RSVP de " + formatNames("y") + "\n"), std::string::npos);
}

}  // namespace
}  // namespace quorin
