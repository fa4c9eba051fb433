// The pasted and piped texts kept for the shelf: which keys may name a file, the
// bounds on what stays, the private atomic writes, the order after a restart,
// recovery from a damaged folder, and the commands the page sends.
#include "app/kept_texts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/kept_text_service.h"
#include "test_support.h"

namespace quorin {
namespace {

using testing::TempDir;
using Keys = std::vector<std::string>;

// The key the page gives a text of `bytes` bytes whose name hashes to `hash`.
std::string keyOf(const std::string& hash, std::size_t bytes) { return "txt:" + hash + ":" + std::to_string(bytes); }

// An open file holding `text`, as the page would hand it over.
UniqueFd source(const TempDir& dir, const std::string& text) {
  // Shared by all calls in the process, so two sources made in one directory get different names
  // and neither overwrites the other.
  static int n = 0;
  const std::string path = dir / ("source-" + std::to_string(++n));
  testing::writeFile(path, text);
  // Callers use the descriptor through a temporary, `source(...).get()`, which closes it at the
  // end of the full expression. The store therefore has to finish reading before put() returns.
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// Directory iteration has no defined order, hence the sort before comparing. Dot files are listed
// too, so a leftover `.kept-` temporary would show up here.
Keys filesIn(const std::string& dir) {
  Keys names;
  for (const auto& f : std::filesystem::directory_iterator(dir)) names.push_back(f.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A failed stat leaves the zeroed struct, giving mode 0, which matches none of the expected modes.
// The mask drops the file type but keeps the setuid, setgid and sticky bits, so a stray one of
// those also fails the comparison.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(KeptTexts, OnlyTheKeysOfTextsNameAFile) {
  const std::vector<std::pair<std::string, std::string>> valid = {
      {"txt:1f3a9c0b:52", "1f3a9c0b-52.txt"},
      {"txt:0:0", "0-0.txt"},
  };
  // Both directions are checked because a restart has only file names to rebuild the keys from: a
  // name has to lead back to exactly the key that made it.
  for (const auto& [key, name] : valid) {
    EXPECT_EQ(keptFileName(key), name) << key;
    EXPECT_EQ(keptKeyOf(name), key) << name;
  }
  // Each size has one spelling: `0` is accepted above, `05` is not, so two keys cannot mean the
  // same text. A hash of eight digits passes, one of nine does not. The explicit length 9 keeps
  // the NUL byte inside the last key, where a plain literal would end at `txt:ab`.
  for (const std::string& key : Keys{"", "txt:", "txt::5", "txt:ab:", "txt:ab", "epub:ab:5", "TXT:ab:5", "txt:AB:5",
                                     "txt:123456789:5", "txt:ab:05", "txt:ab:-5", "txt:ab:5:6", "txt:../../x:5",
                                     "txt:ab:5/../../etc", "txt:a b:5", std::string("txt:ab\0:5", 9)})
    EXPECT_EQ(keptFileName(key), std::nullopt) << key;
  for (const std::string& name :
       Keys{"", ".txt", "ab-5", "ab-5.txt.bad", ".kept-abc123", "ab_5.txt", "AB-5.txt", "ab-05.txt"})
    EXPECT_EQ(keptKeyOf(name), std::nullopt) << name;
}

TEST(KeptTexts, TheMostRecentStayWithinTheCountAndTheBytes) {
  constexpr std::uint64_t MB = std::uint64_t{1} << 20;
  // The index becomes the key, so t0 is the newest and the highest number the oldest.
  const auto sizes = [](const std::vector<std::uint64_t>& bytes) {
    std::vector<KeptSize> out;
    for (std::size_t k = 0; k < bytes.size(); ++k) out.push_back({"t" + std::to_string(k), bytes[k]});
    return out;
  };
  struct Case {
    const char* what;
    std::vector<KeptSize> newestFirst;
    Keys drop;
  };
  const std::vector<Case> cases = {
      {"twenty fit", sizes(std::vector<std::uint64_t>(20, 1)), {}},
      {"the twenty-first goes", sizes(std::vector<std::uint64_t>(21, 1)), {"t20"}},
      {"exactly 50 MB fit", sizes({30 * MB, 20 * MB}), {}},
      {"a byte more and the older goes", sizes({30 * MB, 20 * MB + 1}), {"t1"}},
      {"a large older one goes, a small oldest stays", sizes({40 * MB, 20 * MB, 1}), {"t1"}},
      {"one alone too large", sizes({50 * MB + 1, 1}), {"t0"}},
  };
  // A dropped text does not count towards the total. With 40 MB, 20 MB and 1 byte, the second
  // would make 60 MB and goes, then the third is measured against 40 MB and stays. Likewise a
  // newest text of 50 MB + 1 goes alone, and the 1-byte text behind it is kept.
  for (const auto& c : cases) EXPECT_EQ(keptKeysToDrop(c.newestFirst), c.drop) << c.what;
}

TEST(KeptTexts, WrittenPrivatelyAndWholeAndBackInOrderAfterARestart) {
  TempDir dir;
  const std::string folder = dir / "texts";
  // Counted over all three openings of the folder in this test; a sound folder has to be reopened
  // without a word.
  int warnings = 0;
  const auto warn = [&](const std::string&) { ++warnings; };
  auto store = KeptTexts::open(folder, warn);
  EXPECT_EQ(modeOf(folder), 0700u);
  const std::string a = "uno dos tres";
  // The accented letter and the quotation marks take two bytes each in UTF-8, so the 16 characters
  // are 19 bytes. The size in a key counts bytes, and counting characters would make put() refuse
  // this text.
  const std::string b = "«cuatro» cinco ñ";
  // put() answers with the keys dropped to make room; an empty list means the text was kept and
  // nothing had to leave.
  ASSERT_EQ(store.put(keyOf("a1", a.size()), source(dir, a).get()).value(), Keys{});
  ASSERT_EQ(store.put(keyOf("b2", b.size()), source(dir, b).get()).value(), Keys{});
  EXPECT_EQ(store.keys(), (Keys{keyOf("b2", b.size()), keyOf("a1", a.size())}));
  const std::string fileB = *store.path(keyOf("b2", b.size()));
  EXPECT_EQ(testing::readFile(fileB), b);
  EXPECT_EQ(modeOf(fileB), 0600u);
  const Keys both{"a1-12.txt", "b2-" + std::to_string(b.size()) + ".txt"};
  EXPECT_EQ(filesIn(folder), both) << "no temporary file is left behind";

  // Written again, the text replaces the file by a rename: a reader of the old one keeps it whole.
  struct stat before {};
  ::stat(fileB.c_str(), &before);
  ASSERT_TRUE(store.put(keyOf("b2", b.size()), source(dir, b).get()));
  struct stat now {};
  ::stat(fileB.c_str(), &now);
  // The old file still exists while the new one is being written, so the two cannot share an inode
  // number. An equal number would mean the file was overwritten in place.
  EXPECT_NE(now.st_ino, before.st_ino);

  // A source that is not the text its key names is refused, and nothing is written.
  EXPECT_FALSE(store.put(keyOf("c3", 99), source(dir, "corto").get()));
  EXPECT_FALSE(store.put("../../evil", source(dir, "x").get()));
  EXPECT_EQ(filesIn(folder), both);

  // Opening the older one, a while later, makes it the most recent, also after a restart.
  const auto setTime = [](const std::string& file, time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    return ::utimensat(AT_FDCWD, file.c_str(), times, 0);
  };
  // Both files are dated into the past, two seconds apart, so their order does not hang on how
  // fast the writes above ran, and the touch below gets a later time without the test having to
  // sleep.
  ASSERT_EQ(setTime(*store.path(keyOf("a1", a.size())), now.st_mtim.tv_sec - 4), 0);
  ASSERT_EQ(setTime(fileB, now.st_mtim.tv_sec - 2), 0);
  EXPECT_EQ(KeptTexts::open(folder, warn).keys(), (Keys{keyOf("b2", b.size()), keyOf("a1", a.size())}));
  EXPECT_TRUE(store.touch(keyOf("a1", a.size())));
  EXPECT_FALSE(store.touch(keyOf("ff", 3)));
  EXPECT_EQ(store.keys(), (Keys{keyOf("a1", a.size()), keyOf("b2", b.size())}));
  // The running store and a freshly opened one have to agree, which shows that touch() records the
  // new order on disk and not just in memory.
  EXPECT_EQ(KeptTexts::open(folder, warn).keys(), store.keys());
  EXPECT_EQ(warnings, 0);
}

TEST(KeptTexts, TheOldestAndTheTooLargeGoWithTheirFiles) {
  TempDir dir;
  const std::string folder = dir / "texts";
  auto store = KeptTexts::open(folder, nullptr);
  // The decimal counter serves as the hash, being valid hex digits too. "texto 0" is 7 bytes,
  // which is where the oldest key below gets its size.
  for (std::size_t k = 0; k < kKeptMax; ++k) {
    const std::string text = "texto " + std::to_string(k);
    ASSERT_EQ(store.put(keyOf(std::to_string(k), text.size()), source(dir, text).get()).value(), Keys{});
  }
  const std::string oldest = keyOf("0", 7);
  // Taken before the next put(), because a dropped key no longer has a path to ask for.
  const std::string oldestFile = *store.path(oldest);
  EXPECT_EQ(store.put(keyOf("aa", 5), source(dir, "nuevo").get()).value(), Keys{oldest});
  EXPECT_FALSE(testing::exists(oldestFile));
  EXPECT_EQ(store.keys().size(), kKeptMax);
  EXPECT_EQ(store.keys().front(), keyOf("aa", 5));

  // A text larger than all may be together is not written at all (a sparse file stands for it).
  const std::string big = dir / "big";
  testing::writeFile(big, "");
  // Extends the empty file to one byte over the limit without writing that many bytes to disk.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kKeptMaxBytes + 1)), 0);
  const UniqueFd bigFd(::open(big.c_str(), O_RDONLY | O_CLOEXEC));
  const std::string bigKey = "txt:bb:" + std::to_string(kKeptMaxBytes + 1);
  // Too large is not an error, unlike a source that does not match its key: put() succeeds and
  // names the new key itself as dropped. The texts already kept all stay, as the unchanged file
  // count below shows.
  EXPECT_EQ(store.put(bigKey, bigFd.get()).value(), Keys{bigKey});
  EXPECT_EQ(store.path(bigKey), std::nullopt);
  EXPECT_EQ(filesIn(folder).size(), kKeptMax);

  store.clear();
  EXPECT_TRUE(store.keys().empty());
  EXPECT_TRUE(filesIn(folder).empty());
}

TEST(KeptTexts, ADamagedFolderIsAnEmptyStoreAndOneLine) {
  TempDir dir;
  const std::string folder = dir / "texts";
  // Something else where the folder should be: moved aside, a fresh folder made.
  testing::writeFile(folder, "no es una carpeta");
  Keys lines;
  const auto warn = [&](const std::string& line) { lines.push_back(line); };
  auto store = KeptTexts::open(folder, warn);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("texts.bad"), std::string::npos) << lines[0];
  EXPECT_EQ(testing::readFile(folder + ".bad"), "no es una carpeta");
  EXPECT_TRUE(store.keys().empty());
  ASSERT_TRUE(store.put(keyOf("a1", 3), source(dir, "uno").get())) << "and texts are kept again";

  // Inside the folder: an unfinished write and a file cut short are not texts and go;
  // a file of another name is left alone.
  testing::writeFile(folder + "/.kept-Xy12ab", "a medio escribir");
  // The name promises 100 bytes and the file has 5; that mismatch is what marks it as cut short.
  testing::writeFile(folder + "/b2-100.txt", "corto");
  testing::writeFile(folder + "/notas", "ajeno");
  // Emptied so that the last check covers this second opening alone: clearing away leftovers is
  // silent, whereas moving the folder aside was reported.
  lines.clear();
  EXPECT_EQ(KeptTexts::open(folder, warn).keys(), Keys{keyOf("a1", 3)});
  EXPECT_EQ(filesIn(folder), (Keys{"a1-3.txt", "notas"}));
  EXPECT_TRUE(lines.empty());
}

// Follows one text through the service: put without a file asks whether it is kept, put with a
// file hands it over, open turns it into an offer, and the offer is claimed from the same
// LaunchFile the service was given.
TEST(KeptTextService, KeepsTheFileThePageWroteAndOffersItOnce) {
  TempDir dir;
  std::filesystem::create_directories(dir / "cache");
  std::filesystem::create_directories(dir / "tmp");
  const PageServices files(dir / "cache", dir / "tmp");
  auto store = KeptTexts::open(dir / "texts", nullptr);
  LaunchFile offers;
  KeptTextService service(store, files, offers);
  // handle() gives nullopt for a command that is not the service's own, so this helper suits only
  // its own commands; a refusal still arrives as a result whose ok() is false.
  const auto run = [&](const std::string& name, const Json& args) { return service.handle(name, args).value(); };
  const std::string text = "uno dos tres";
  const std::string key = keyOf("c0ffee", text.size());

  EXPECT_EQ(service.handle("recent_open", Json{{"key", key}}), std::nullopt) << "not one of its commands";
  for (const char* command : {"kept_text_put", "kept_text_open", "kept_text_forget"})
    EXPECT_FALSE(run(command, Json{{"key", "txt:../../.ssh/id:5"}}).ok()) << command;
  EXPECT_EQ(run("kept_text_put", Json{{"key", key}}).value(), (Json{{"kept", false}, {"drop", Json::array()}}))
      << "not kept yet: the page is to hand the text over";

  // Only a file of the page's own is taken.
  const std::string outside = dir / "elsewhere.txt";
  testing::writeFile(outside, text);
  // Refusing must also leave the file alone: a file that is accepted gets deleted afterwards, and
  // doing that here would destroy something outside the page's folders.
  EXPECT_FALSE(run("kept_text_put", Json{{"key", key}, {"file", outside}}).ok());
  EXPECT_TRUE(testing::exists(outside));
  const std::string handed = dir / "cache/kept-text-1.txt";
  testing::writeFile(handed, text);
  EXPECT_EQ(run("kept_text_put", Json{{"key", key}, {"file", handed}}).value(),
            (Json{{"kept", true}, {"drop", Json::array()}}));
  EXPECT_FALSE(testing::exists(handed)) << "the handed-over file goes";
  EXPECT_EQ(run("kept_text_put", Json{{"key", key}}).value()["kept"], true);
  EXPECT_EQ(run("kept_text_keys", Json::object()).value(), Json::array({key}));

  const Json offer = run("kept_text_open", Json{{"key", key}}).value();
  EXPECT_EQ(offer["size"], text.size());
  EXPECT_EQ(offer.dump().find(dir.path()), std::string::npos) << "no path reaches the page";
  const std::string url = offer["url"];
  // The offer holds a full URL while claim() takes just the path, so everything before `/launch/`
  // is cut off.
  const auto claimed = offers.claim(url.substr(url.find("/launch/")));
  ASSERT_TRUE(claimed.has_value());
  // Zero-filled and longer than the 12 bytes expected, so the text is terminated when made into a
  // string. read() starts at the current offset, so the descriptor has to be handed out positioned
  // at the beginning.
  char got[64] = {};
  EXPECT_EQ(::read(claimed->fd.get(), got, sizeof got), static_cast<ssize_t>(text.size()));
  EXPECT_EQ(std::string(got), text);

  EXPECT_TRUE(run("kept_text_forget", Json{{"key", key}}).ok());
  // A well-formed key that is not kept gives a successful null, whereas the malformed key above
  // gave an error.
  EXPECT_TRUE(run("kept_text_open", Json{{"key", key}}).value().is_null());
  EXPECT_TRUE(filesIn(dir / "texts").empty());
}

}  // namespace
}  // namespace quorin
