// The remembered files behind the shelf: the state file's atomic write and its
// recovery from damage, the bound and order of its entries, and the commands that
// note and reopen a file by document key.
#include "app/recent_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "app/recent_service.h"
#include "test_support.h"

namespace quorin {
namespace {

using testing::TempDir;

// The path need not exist: noting, saving and loading work on the record alone. Size, time, device
// and inode are fixed, so two entries with the same key and path are equal, which the "changes
// nothing" check in the first test relies on.
RecentFile entry(const std::string& key, const std::string& path = "/libros/a.epub") {
  // The values are positional: key, path, size, mtimeNs, device, inode. The time lies above 2^53,
  // so a trip through a double on the way to or from JSON would alter its last digits and fail the
  // exact comparison after reloading.
  return RecentFile{key, path, 10, 1700000000123456789, 2049, 42};
}

// Keeps the order of entries(), most recently noted first, so comparing the result checks order as
// well as membership. The keys are copied, so a temporary list may be passed.
std::vector<std::string> keysOf(const RecentFiles& recent) {
  std::vector<std::string> keys;
  for (const auto& e : recent.entries()) keys.push_back(e.key);
  return keys;
}

TEST(RecentFiles, WrittenAtomicallyPrivateAndReadBackInOrder) {
  TempDir dir;
  const std::string file = dir / "recent.json";
  std::vector<std::string> warnings;
  const auto warn = [&](const std::string& line) { warnings.push_back(line); };
  auto recent = RecentFiles::load(file, warn);
  EXPECT_TRUE(recent.entries().empty()) << "no file yet: an empty list";
  recent.note(entry("a"));
  recent.note(entry("b", "/libros/«b» ñ.pdf"));
  // The list goes from [b, a] to [a, b]: an existing key is moved to the front and updated, not
  // added a second time. The return value tells whether anything changed.
  EXPECT_TRUE(recent.note(entry("a", "/otra/a.epub"))) << "opened again: first, with its new path";
  EXPECT_FALSE(recent.note(entry("a", "/otra/a.epub"))) << "the same file again changes nothing";
  ASSERT_TRUE(recent.save());

  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
  // the owner, nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<std::string> names;
  for (const auto& f : std::filesystem::directory_iterator(dir.path())) names.push_back(f.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"recent.json"}) << "no temporary file is left behind";

  // The rename replaces the file: a reader holding the old one keeps it whole.
  const ino_t before = st.st_ino;
  recent.forget("b");
  ASSERT_TRUE(recent.save());
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The old file still holds its inode while the new one is being written beside it, so a
  // replacement must have another number. Writing in place would keep the same one.
  EXPECT_NE(st.st_ino, before);

  // Since b was forgotten, noting it adds it afresh at the front, giving [b, a], the order
  // expected after reloading.
  recent.note(entry("b", "/libros/«b» ñ.pdf"));
  ASSERT_TRUE(recent.save());
  const auto again = RecentFiles::load(file, warn);
  EXPECT_EQ(keysOf(again), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(again.find("a")->path, "/otra/a.epub");
  EXPECT_EQ(again.find("b")->path, "/libros/«b» ñ.pdf");
  EXPECT_EQ(again.find("b")->mtimeNs, 1700000000123456789);
  EXPECT_EQ(again.find("b")->inode, 42u);
  EXPECT_TRUE(warnings.empty());

  // A folder that cannot take the temporary file: the save fails and says so.
  auto nowhere = RecentFiles::load(dir / "no/such/folder/recent.json", warn);
  // Loading from a missing folder and noting both work in memory; the missing folder only shows
  // when save() has to write.
  nowhere.note(entry("x"));
  EXPECT_FALSE(nowhere.save());
}

TEST(RecentFiles, AtMostTwoHundredTheOldestDropOff) {
  TempDir dir;
  auto recent = RecentFiles::load(dir / "recent.json", nullptr);
  // Keys k0 to k204 are noted in turn. The last 200 are k5 to k204, so k0 to k4 drop off and the
  // newest is in front.
  for (int k = 0; k < 205; ++k) recent.note(entry("k" + std::to_string(k)));
  ASSERT_EQ(recent.entries().size(), kRecentMax);
  EXPECT_EQ(recent.entries().front().key, "k204");
  EXPECT_EQ(recent.entries().back().key, "k5");
  EXPECT_EQ(recent.find("k4"), nullptr);
}

TEST(RecentFiles, ADamagedFileGivesAnEmptyListOneLineAndIsKeptAside) {
  // Serves twice: cut in half it is the first damaged case, and whole it is loaded at the end to
  // show that intact text gives its entry and no warning.
  const std::string good =
      R"({"format":1,"files":[{"key":"a","path":"/a","size":1,"mtimeNs":1,"device":1,"inode":1}]})";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cut short", good.substr(0, good.size() / 2)},
      {"not JSON", "\x01\x02garbage"},
      {"empty", ""},
      {"no list", R"({"format":1})"},
      {"an entry without its path", R"({"files":[{"key":"a","size":1,"mtimeNs":1,"device":1,"inode":1}]})"},
      {"a negative size", R"({"files":[{"key":"a","path":"/a","size":-1,"mtimeNs":1,"device":1,"inode":1}]})"},
      {"invalid UTF-8", "{\"files\":[{\"key\":\"\xff\",\"path\":\"/a\"}]}"},
  };
  for (const auto& [what, text] : cases) {
    // A new folder for each case, so a .bad file kept from one cannot satisfy the checks of the
    // next.
    TempDir dir;
    const std::string file = dir / "recent.json";
    testing::writeFile(file, text, 0600);
    std::vector<std::string> warnings;
    const auto recent = RecentFiles::load(file, [&](const std::string& line) { warnings.push_back(line); });
    EXPECT_TRUE(recent.entries().empty()) << what;
    ASSERT_EQ(warnings.size(), 1u) << what;
    EXPECT_NE(warnings[0].find("recent.json.bad"), std::string::npos) << warnings[0];
    EXPECT_EQ(warnings[0].back(), '\n');
    EXPECT_EQ(warnings[0].find('\n'), warnings[0].size() - 1) << "one line";
    EXPECT_FALSE(testing::exists(file)) << what;
    // The damaged bytes are moved unaltered under the .bad name. With the original name free, the
    // next load finds no file, which counts as an empty list and not as damage.
    EXPECT_EQ(testing::readFile(file + ".bad"), text) << what;
  }
  {
    // A folder where the file should be cannot be read either.
    TempDir dir;
    std::filesystem::create_directory(dir / "recent.json");
    int lines = 0;
    const auto recent = RecentFiles::load(dir / "recent.json", [&](const std::string&) { ++lines; });
    EXPECT_TRUE(recent.entries().empty());
    EXPECT_EQ(lines, 1);
  }
  TempDir dir;
  testing::writeFile(dir / "recent.json", good, 0600);
  int lines = 0;
  EXPECT_EQ(keysOf(RecentFiles::load(dir / "recent.json", [&](const std::string&) { ++lines; })),
            std::vector<std::string>{"a"});
  EXPECT_EQ(lines, 0);
}

// The time in whole milliseconds, as a web page's File gives it: the integer division drops the
// rest, so 123456789 ns counts as 123 ms. If stat fails, the zeroed struct gives 0.
double modifiedMs(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return static_cast<double>(st.st_mtim.tv_sec) * 1000 + static_cast<double>(st.st_mtim.tv_nsec / 1000000);
}

TEST(RecentService, NotesChosenFilesOnlyAndOffersThemAgainByKey) {
  TempDir dir;
  const std::string book = dir / "libros/Mi libro.epub";
  testing::writeFile(book, "0123456789");
  auto files = RecentFiles::load(dir / "state/recent.json", nullptr);
  // The folder must exist before the first accepted note, because the service saves at once. The
  // load above needs no folder.
  std::filesystem::create_directories(dir / "state");
  ChosenFiles chosen;
  LaunchFile offers;
  std::vector<std::string> noted;
  // The service works on the test's own list, chosen files and offers, so adding to chosen further
  // down changes its next answer, and claim() can take what recent_open offered.
  RecentService service(
      files, chosen, offers, [&](const std::string& p) { noted.push_back(p); }, nullptr);
  // Two layers: handle() gives nullopt for a command that is not its own, and otherwise a Result.
  // This unwraps the outer one only, so callers still see errors.
  const auto run = [&](const std::string& name, const Json& args) { return service.handle(name, args).value(); };
  const Json note{{"key", "epub:1:10"}, {"name", "Mi libro.epub"}, {"size", 10}, {"modified", modifiedMs(book)}};

  EXPECT_EQ(service.handle("ebook_convert", Json::object()), std::nullopt) << "not one of its commands";
  EXPECT_EQ(run("recent_note", note).value(), Json(false)) << "a file the user never chose is not remembered";
  EXPECT_FALSE(run("recent_note", Json{{"key", "x"}}).ok());
  chosen.add(book);
  EXPECT_EQ(run("recent_note", note).value(), Json(true));
  EXPECT_EQ(noted, std::vector<std::string>{book});
  Json otherTime = note;
  otherTime["modified"] = 5.0;  // the sandboxed web view's File may carry another time
  EXPECT_EQ(run("recent_note", otherTime).value(), Json(true));
  otherTime["size"] = 11;
  EXPECT_EQ(run("recent_note", otherTime).value(), Json(false)) << "but never another size";
  // Read from disk, not from the list in memory. The repeated notes under one key left a single
  // entry.
  EXPECT_EQ(keysOf(RecentFiles::load(dir / "state/recent.json", nullptr)), std::vector<std::string>{"epub:1:10"})
      << "written at once";

  EXPECT_EQ(run("recent_keys", Json::object()).value(), Json::array({"epub:1:10"}));
  EXPECT_TRUE(run("recent_open", Json{{"key", "epub:2:10"}}).value().is_null()) << "an unknown key";
  const Json offer = run("recent_open", Json{{"key", "epub:1:10"}}).value();
  EXPECT_EQ(offer["name"], "Mi libro.epub");
  EXPECT_EQ(offer["changed"], false);
  EXPECT_EQ(offer.dump().find(dir.path()), std::string::npos) << "no path reaches the page";
  const std::string url = offer["url"];
  // claim() takes the path part of the URL, so everything before "/launch/" is cut off.
  const std::string requestPath = url.substr(url.find("/launch/"));
  const auto claimed = offers.claim(requestPath);
  ASSERT_TRUE(claimed.has_value());
  EXPECT_EQ(claimed->size, 10u);
  EXPECT_GE(claimed->fd.get(), 0) << "the file was opened when it was offered";
  EXPECT_FALSE(offers.claim(requestPath).has_value()) << "served once";

  // Changed in place: offered, marked changed. Gone: the folder it was in.
  testing::writeFile(book, "0123456789 and more");
  // The file now has 19 bytes against the 10 recorded when it was noted.
  EXPECT_EQ(run("recent_open", Json{{"key", "epub:1:10"}}).value()["changed"], true);
  std::filesystem::remove(book);
  // Only the name of the parent folder is given, not its full path. The entry outlives the missing
  // file, so it takes recent_forget to make the key unknown and the answer null.
  EXPECT_EQ(run("recent_open", Json{{"key", "epub:1:10"}}).value(), (Json{{"missing", true}, {"folder", "libros"}}));

  EXPECT_TRUE(run("recent_forget", Json{{"key", "epub:1:10"}}).ok());
  EXPECT_TRUE(run("recent_open", Json{{"key", "epub:1:10"}}).value().is_null());
  // A fresh load is empty, so forgetting is written to disk by the command itself.
  EXPECT_TRUE(RecentFiles::load(dir / "state/recent.json", nullptr).entries().empty());
}

TEST(RecentService, SameChangedOrMissingByContentsTimeAndIdentity) {
  TempDir dir;
  const std::string path = dir / "a.txt";
  testing::writeFile(path, "abc");
  const auto described = describeFile("k", path);
  ASSERT_TRUE(described);
  EXPECT_EQ(checkFile(described.value()), FileNow::Same);
  // Each case alters one field of the record and leaves the file alone, so every field is shown to
  // matter by itself. A difference of one is enough, even a single nanosecond.
  const std::vector<std::pair<std::string, std::function<void(RecentFile&)>>> cases = {
      {"size", [](RecentFile& e) { e.size += 1; }},
      {"time", [](RecentFile& e) { e.mtimeNs += 1; }},
      {"inode", [](RecentFile& e) { e.inode += 1; }},
      {"device", [](RecentFile& e) { e.device += 1; }},
  };
  for (const auto& [what, change] : cases) {
    RecentFile e = described.value();
    change(e);
    EXPECT_EQ(checkFile(e), FileNow::Changed) << what;
  }
  RecentFile gone = described.value();
  gone.path = dir / "b.txt";
  EXPECT_EQ(checkFile(gone), FileNow::Missing);
  gone.path = dir.path();
  EXPECT_EQ(checkFile(gone), FileNow::Missing) << "a folder is no file";
  EXPECT_FALSE(describeFile("k", dir.path()));
}

}  // namespace
}  // namespace quorin
