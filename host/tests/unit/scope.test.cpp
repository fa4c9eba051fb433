// The file scope and the file services behind it, on real files in temporary folders.
#include "app/scope.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>

#include "app/json.h"
#include "app/services.h"
#include "test_support.h"

namespace quorin {
namespace {

using testing::TempDir;

constexpr const char* kRefusal = "path not allowed on the configured scope: ";

// A whole file written or read as one slice.
Status writeWhole(const PageServices& services, const std::string& path, const std::string& bytes) {
  return services.writeSlice(path, 0, bytes.data(), bytes.size());
}
Result<std::string> readWhole(const PageServices& services, const std::string& path) {
  auto slice = services.readSlice(path, 0, std::size_t{1} << 20);
  if (!slice) return Err{slice.error()};
  return std::move(slice->bytes);
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

struct ScopeFixture : ::testing::Test {
  TempDir cache, tmp, other;
  FileScope scope{{cache.path(), tmp.path()}};
};

TEST_F(ScopeFixture, AdmitsOnlyDirectChildrenOfTheConfiguredDirectories) {
  testing::writeFile(other / "present.txt", "x");
  testing::writeFile(cache / "sub/present.txt", "x");
  struct Case {
    std::string path;
    bool allowed;
  } cases[] = {
      {cache / "in-1700000000000.mobi", true},
      {tmp / ".hidden", true},
      {tmp / "name with spaces ñ.epub", true},
      {upper(cache.path()) + "/f.epub", false},  // another letter case is another folder on Linux
      {cache.path() + "/sub/x.epub", false},
      {cache / "sub/present.txt", false},
      {cache / "../outside.txt", false},
      {cache.path() + "//double.txt", false},
      {cache.path(), false},
      {cache.path() + "/", false},
      {other / "x.epub", false},
      {other / "present.txt", false},
      {"/etc/hostname", false},
      {"relative.txt", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto r = scope.check(c.path);
    EXPECT_EQ(r.ok(), c.allowed) << c.path;
    if (!c.allowed && !r.ok()) {
      EXPECT_EQ(r.error(), kRefusal + c.path);
    }
  }
}

TEST_F(ScopeFixture, EveryByteComparesExactly) {
  EXPECT_TRUE(FileScope::matches("/cache/Ab", "/cache/Ab/x"));
  EXPECT_FALSE(FileScope::matches("/home/u/.cache/com.quorin.reader", "/home/u/.cache/COM.QUORIN.READER/x"));
  EXPECT_FALSE(FileScope::matches("/cache/ñ", "/cache/Ñ/x"));
  EXPECT_FALSE(FileScope::matches("/cache", "/cachex/y"));
  EXPECT_TRUE(FileScope::matches("/", "/x"));
}

TEST_F(ScopeFixture, ExistingPathsAreCheckedInCanonicalForm) {
  // A link inside the cache directory to a file elsewhere is refused...
  testing::writeFile(other / "secret.txt", "s");
  ASSERT_EQ(symlink((other / "secret.txt").c_str(), (cache / "link.txt").c_str()), 0);
  EXPECT_FALSE(scope.check(cache / "link.txt").ok());
  // ...and "." and ".." segments are resolved before the match.
  testing::writeFile(cache / "book.epub", "b");
  const auto viaDots =
      scope.check(cache.path() + "/./../" + std::filesystem::path(cache.path()).filename().string() + "/book.epub");
  ASSERT_TRUE(viaDots.ok());
  EXPECT_EQ(viaDots.value(), canonicalPath(cache / "book.epub"));
}

TEST(Scope, DirectoryReachedThroughALinkMatchesInPlainAndCanonicalForm) {
  TempDir base;
  std::filesystem::create_directories(base / "real");
  ASSERT_EQ(symlink((base / "real").c_str(), (base / "alias").c_str()), 0);
  PageServices services(base / "alias", "/nonexistent-temp");
  // Written through the plain form (missing, so checked as given), read back in
  // canonical form (it exists now, so it resolves to .../real/book.epub).
  ASSERT_TRUE(writeWhole(services, base / "alias/book.epub", "bytes").ok());
  const auto read = readWhole(services, base / "alias/book.epub");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), "bytes");
}

struct ServicesFixture : ::testing::Test {
  TempDir cache, tmp, other;
  PageServices services{cache.path(), tmp.path()};
};

TEST_F(ServicesFixture, WriteReadAndRemoveRoundTripExactBytes) {
  const char raw[] = "PK\x03\x04\0\xff\xfe binary\0end";
  const std::string bytes(raw, sizeof raw - 1);
  const std::string path = PageServices::join({services.appCacheDir(), "in-1.mobi"});
  ASSERT_TRUE(writeWhole(services, path, bytes).ok());
  EXPECT_EQ(testing::readFile(path), bytes);
  const auto read = readWhole(services, path);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), bytes);
  ASSERT_TRUE(services.removeFile(path).ok());
  EXPECT_FALSE(testing::exists(path));
}

TEST_F(ServicesFixture, SlicesBuildAndReadBackAFile) {
  const std::string path = cache / "in-2.pdf";
  const std::string bytes("%PDF\0\xff\xfe-slices-", 16);
  // Written in three slices; the first empties what an earlier file left.
  testing::writeFile(path, std::string(100, 'z'));
  ASSERT_TRUE(services.writeSlice(path, 0, bytes.data(), 6).ok());
  ASSERT_TRUE(services.writeSlice(path, 6, bytes.data() + 6, 6).ok());
  ASSERT_TRUE(services.writeSlice(path, 12, bytes.data() + 12, 4).ok());
  EXPECT_EQ(testing::readFile(path), bytes);
  struct Case {
    std::uint64_t offset;
    std::size_t length;
    std::string expected;
  } cases[] = {
      {0, 6, bytes.substr(0, 6)},
      {10, 100, bytes.substr(10)},  // the last slice is short
      {16, 6, ""},                  // at the end
      {1000, 6, ""},                // past it
  };
  for (const auto& c : cases) {
    const auto slice = services.readSlice(path, c.offset, c.length);
    ASSERT_TRUE(slice.ok()) << slice.error();
    EXPECT_EQ(slice->bytes, c.expected) << c.offset;
    EXPECT_EQ(slice->fileSize, bytes.size());
  }
  // A later slice never creates a file: only the first one may.
  const std::string missing = cache / "never.pdf";
  EXPECT_FALSE(services.writeSlice(missing, 6, "x", 1).ok());
  EXPECT_FALSE(testing::exists(missing));
}

TEST_F(ServicesFixture, WritingAnExistingFileReplacesItsWholeContent) {
  const std::string path = tmp / "f.bin";
  ASSERT_TRUE(writeWhole(services, path, std::string(10000, 'a')).ok());
  ASSERT_TRUE(writeWhole(services, path, "short").ok());
  EXPECT_EQ(testing::readFile(path), "short");
}

TEST_F(ServicesFixture, RefusedPathsAreNeverTouched) {
  testing::writeFile(other / "keep.txt", "keep");
  const std::string outside = other / "keep.txt";
  const std::string nested = cache / "sub/new.txt";
  EXPECT_EQ(writeWhole(services, outside, "x").error(), kRefusal + outside);
  EXPECT_EQ(readWhole(services, outside).error(), kRefusal + outside);
  EXPECT_EQ(services.removeFile(outside).error(), kRefusal + outside);
  EXPECT_EQ(writeWhole(services, nested, "x").error(), kRefusal + nested);
  EXPECT_EQ(testing::readFile(outside), "keep");
  EXPECT_FALSE(testing::exists(cache / "sub"));
}

TEST_F(ServicesFixture, SystemFailuresCarryTheSystemsReason) {
  const std::string missing = cache / "missing.epub";
  const std::string enoent = "No such file or directory (os error 2)";
  EXPECT_EQ(services.removeFile(missing).error(), enoent + ": " + missing);
  EXPECT_EQ(readWhole(services, missing).error(), enoent + ": " + missing);

  // A directory inside the scope is neither removed nor read as a file.
  std::filesystem::create_directories(cache / "adir");
  EXPECT_FALSE(services.removeFile(cache / "adir").ok());
  EXPECT_FALSE(readWhole(services, cache / "adir").ok());
  EXPECT_TRUE(std::filesystem::is_directory(cache / "adir"));

  // The cache directory gone: writing into it fails with the system's reason.
  PageServices gone(cache / "not-created", tmp.path());
  const std::string target = cache / "not-created/in.mobi";
  EXPECT_EQ(writeWhole(gone, target, "x").error(), enoent + ": " + target);
}

TEST_F(ServicesFixture, ADanglingLinkInTheScopeDoesNotLeadOutside) {
  const std::string victim = other / "created-through-link.txt";
  ASSERT_EQ(symlink(victim.c_str(), (cache / "dangling").c_str()), 0);
  EXPECT_FALSE(writeWhole(services, cache / "dangling", "x").ok());
  EXPECT_FALSE(testing::exists(victim));
}

TEST_F(ServicesFixture, RemovingALinkRemovesTheLinkNotItsTarget) {
  // A link in the scope to a file elsewhere, and one to a file of the scope.
  testing::writeFile(other / "precious.txt", "keep");
  testing::writeFile(cache / "inside.txt", "keep");
  ASSERT_EQ(symlink((other / "precious.txt").c_str(), (cache / "out-link").c_str()), 0);
  ASSERT_EQ(symlink((cache / "inside.txt").c_str(), (tmp / "in-link").c_str()), 0);
  ASSERT_TRUE(services.removeFile(cache / "out-link").ok());
  ASSERT_TRUE(services.removeFile(tmp / "in-link").ok());
  EXPECT_FALSE(testing::exists(cache / "out-link"));
  EXPECT_FALSE(testing::exists(tmp / "in-link"));
  EXPECT_EQ(testing::readFile(other / "precious.txt"), "keep");
  EXPECT_EQ(testing::readFile(cache / "inside.txt"), "keep");
  // The entry's folder still has to be in the scope, whatever the link's name.
  ASSERT_EQ(symlink(cache.path().c_str(), (other / "cache-alias").c_str()), 0);
  testing::writeFile(cache / "victim.txt", "v");
  EXPECT_TRUE(services.removeFile(other / "cache-alias/victim.txt").ok());  // resolves into the cache folder
  EXPECT_FALSE(services.removeFile(cache / "..").ok());
  EXPECT_FALSE(services.removeFile(cache / ".").ok());
}

TEST_F(ServicesFixture, NonRegularFilesAreRefusedAtOnceInsteadOfBlocking) {
  // Opening a FIFO without a peer would wait for ever; the services answer at once.
  ASSERT_EQ(mkfifo((cache / "pipe").c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  const auto read = readWhole(services, cache / "pipe");
  const auto write = writeWhole(services, cache / "pipe", "x");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "no es un archivo normal: " + cache / "pipe");
  EXPECT_FALSE(write.ok());
  EXPECT_FALSE(services.openForReading(cache / "pipe").ok());
  // A device reached through a link in the scope is refused too.
  ASSERT_EQ(symlink("/dev/zero", (tmp / "zero").c_str()), 0);
  EXPECT_FALSE(readWhole(services, tmp / "zero").ok());
}

TEST(Join, JoinsWithOneSeparator) {
  EXPECT_EQ(PageServices::join({"/c/com.quorin.reader", "in-1.mobi"}), "/c/com.quorin.reader/in-1.mobi");
  EXPECT_EQ(PageServices::join({"/c/", "a", "", "b"}), "/c/a/b");
  EXPECT_EQ(PageServices::join({}), "");
}

}  // namespace
}  // namespace quorin

namespace quorin {
namespace {

// Hand-over files are bounded: a write that would take the directory's files past
// the bound, or leave too little free on the disk, is refused before a byte is
// written; rewriting bytes already there, and writes into another directory, are not.
TEST(DiskBounds, WritesThatWouldFillTheCacheAreRefused) {
  TempDir cache, tmp;
  const PageServices bounded(cache.path(), tmp.path(), DiskBounds{100, 0});
  const std::string a = cache / "a.pdf";
  const std::string b = cache / "b.pdf";
  const std::string sixty(60, 'x');
  ASSERT_TRUE(bounded.writeSlice(a, 0, sixty.data(), 60).ok());
  const auto refused = bounded.writeSlice(b, 0, sixty.data(), 60);
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(std::filesystem::exists(b));
  EXPECT_FALSE(bounded.writeSlice(a, 60, sixty.data(), 41).ok()) << "a later slice past the bound";
  EXPECT_TRUE(bounded.writeSlice(a, 0, sixty.data(), 60).ok()) << "the same file written again takes no more";
  EXPECT_TRUE(bounded.writeSlice(a, 10, sixty.data(), 50).ok()) << "bytes already there";
  EXPECT_TRUE(bounded.writeSlice(tmp / "b.pdf", 0, sixty.data(), 60).ok()) << "another directory";

  // The disk's free space: a bound above any disk's refuses every growing write.
  const PageServices full(cache.path(), tmp.path(), DiskBounds{~std::uint64_t{0}, ~std::uint64_t{0} / 2});
  EXPECT_FALSE(full.writeSlice(cache / "c.pdf", 0, sixty.data(), 1).ok());
  EXPECT_TRUE(full.writeSlice(a, 0, sixty.data(), 60).ok()) << "no growth";

  // The real bounds: 2 GB in the directory (here a sparse file fills it), 1 GB free.
  const PageServices services(cache.path(), tmp.path());
  const std::string big = cache / "grande.pdf";
  testing::writeFile(big, "");
  ASSERT_EQ(::truncate(big.c_str(), (std::int64_t{2} << 30) - 120), 0);
  const std::string slice(16 << 20, 'y');
  const auto past = services.writeSlice(cache / "d.pdf", 0, slice.data(), slice.size());
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(parseJson(past.error()).value(), Json({{"code", "cache_full"},
                                                   {"maxDirBytes", std::uint64_t{2} << 30},
                                                   {"minFreeBytes", std::uint64_t{1} << 30},
                                                   {"path", cache / "d.pdf"}}));
}

}  // namespace
}  // namespace quorin
