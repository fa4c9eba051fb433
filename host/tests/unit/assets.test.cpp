// The embedded asset table built from ../public, its lookup and what the scheme serves.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/assets.h"
#include "test_support.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

// Compares the embedded table with the public directory on disk, file by file and byte by byte,
// then takes the same table through exact lookup and through serving, where an unknown path falls
// back to the index page. Content types are checked from path names alone. The last test swaps in
// a table of its own with one damaged stream.
TEST(Assets, EveryPublicFileIsEmbeddedWithItsExactBytes) {
  const AssetTable table = embeddedAssets();
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(QUORIN_PUBLIC_DIR)) {
    if (!e.is_regular_file()) continue;
    ++files;
    // Keys are relative paths with a leading slash and forward slashes: vendor/pdf.min.mjs on disk
    // is looked up as /vendor/pdf.min.mjs.
    const std::string key = "/" + fs::relative(e.path(), QUORIN_PUBLIC_DIR).generic_string();
    const Asset* asset = findAsset(table, key);
    ASSERT_NE(asset, nullptr) << key;
    std::string bytes;
    ASSERT_TRUE(decompressAsset(*asset, bytes)) << key;
    EXPECT_TRUE(bytes == testing::readFile(e.path().string())) << key;
  }
  // The loop shows that no file on disk is missing from the table; equal counts show that the
  // table holds nothing beyond them.
  EXPECT_EQ(table.count, files);
  EXPECT_NE(findAsset(table, "/index.html"), nullptr);
}

TEST(Assets, LookupIsExact) {
  const AssetTable table = embeddedAssets();
  for (const char* key : {"index.html", "/INDEX.HTML", "/index.htm", "/index.html/", "/vendor/", "//index.html"})
    EXPECT_EQ(findAsset(table, key), nullptr) << key;
}

TEST(Assets, ServedContentAndFallback) {
  const AssetTable table = embeddedAssets();
  const std::string index = testing::readFile(std::string(QUORIN_PUBLIC_DIR) + "/index.html");
  // The missing .js path expects text/html: the type goes with the index page that is served, not
  // with the path asked for.
  struct Case {
    const char* path;
    bool isIndex;
    const char* type;
  } cases[] = {
      {"", true, "text/html"},
      {"/", true, "text/html"},
      {"/index.html", true, "text/html"},
      {"/no/such/file.js", true, "text/html"},
      {"/vendor/pdf.min.mjs", false, "text/javascript"},
      {"/vendor/pdf.worker.min.mjs", false, "text/javascript"},
  };
  for (const auto& c : cases) {
    ServedAsset served;
    ASSERT_TRUE(serveAsset(table, c.path, served)) << c.path;
    EXPECT_EQ(served.contentType, c.type) << c.path;
    if (c.isIndex) EXPECT_TRUE(served.bytes == index) << c.path;
    else EXPECT_FALSE(served.bytes == index) << c.path;
  }
}

TEST(Assets, ContentTypeFollowsTheExtension) {
  // A dot in a directory name is no extension, and unlisted extensions such as .css get text/html.
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/icons/icon-192.png", "image/png"}, {"/index.html", "text/html"},
      {"/sw.js", "text/javascript"},         {"/vendor/pdf.worker.min.mjs", "text/javascript"},
      {"/data.json", "application/json"},    {"/manifest.webmanifest", "text/html"},
      {"/README", "text/html"},              {"/dir.v/file", "text/html"},
      {"/style.css", "text/html"},           {"/fonts/literata-latin-700-normal.woff2", "font/woff2"},
  };
  for (const auto& c : cases) EXPECT_EQ(contentTypeFor(c.path), c.type) << c.path;
}

TEST(Assets, DamagedStreamIsReportedNotServed) {
  const unsigned char junk[] = {1, 2, 3, 4, 5};
  // The path is found, so the refusal has to come from unpacking the bytes.
  const Asset damaged{"/index.html", junk, sizeof junk, 100};
  const AssetTable table{&damaged, 1};
  ServedAsset served;
  EXPECT_FALSE(serveAsset(table, "/index.html", served));
}

}  // namespace
}  // namespace quorin
