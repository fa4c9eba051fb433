// The Content-Security-Policy of the app scheme and the inline scripts it admits.
#include <gtest/gtest.h>

#include "app/content_policy.h"
#include "test_support.h"

namespace quorin {
namespace {

TEST(ContentPolicy, InlineScriptsAreTheOnesWithoutSrc) {
  const std::string html =
      "<head><script src=\"./vendor/jszip.min.js\"></script>\n"
      "<SCRIPT type=\"module\">import x from './a.mjs';</SCRIPT>"
      "<script data-src=\"x\">let a = '<b>';</script>"
      "<script\tsrc = 'y.js'></script><script></script></head>";
  EXPECT_EQ(inlineScripts(html), (std::vector<std::string>{"import x from './a.mjs';", "let a = '<b>';", ""}));
  EXPECT_TRUE(inlineScripts("<p>no scripts</p><script>unterminated").empty());
}

TEST(ContentPolicy, ThePageKeepsItsOneInlineScript) {
  // The built page: the bundled page script, which imports PDF.js from the app's own
  // origin when it first reads a PDF.
  const auto scripts = inlineScripts(testing::readFile(std::string(QUORIN_PUBLIC_DIR) + "/index.html"));
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find("vendor/pdf.min.mjs"), std::string::npos);
  const std::string policy = contentSecurityPolicy({"'sha256-AAA'", "'sha256-BBB'"});
  EXPECT_NE(policy.find("script-src 'self' 'sha256-AAA' 'sha256-BBB';"), std::string::npos);
  for (const char* directive : {"default-src 'none'", "frame-src 'none'", "connect-src 'self' data: blob:"})
    EXPECT_NE(policy.find(directive), std::string::npos) << directive;
}

}  // namespace
}  // namespace quorin
