// The file named on the command line: announced once, served once, and only under
// its own one-time URL.
#include "app/launch_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/bridge.h"
#include "test_support.h"

namespace quorin {
namespace {

using testing::TempDir;

TEST(LaunchFile, AnnouncedOnceAndServedOnceUnderItsToken) {
  TempDir dir;
  const std::string book = dir / "Mi libro «1».epub";
  testing::writeFile(book, "bytes");
  LaunchFile launch(book, "0123456789abcdef");

  EXPECT_EQ(launch.claim("/launch/0123456789abcdef"), std::nullopt) << "served before it was announced";
  struct stat st {};
  ASSERT_EQ(::stat(book.c_str(), &st), 0);
  const Json offer = launch.announce();
  EXPECT_EQ(offer.dump(), Json({{"modified", std::int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1000000},
                                {"name", "Mi libro «1».epub"},
                                {"size", 5},
                                {"url", "app://reader/launch/0123456789abcdef"}})
                              .dump());
  EXPECT_TRUE(launch.announce().is_null()) << "a second asking learns nothing";

  for (const char* wrong :
       {"/launch/0123456789abcde", "/launch/0123456789abcdef/", "/launch/", "/index.html", "/launch/0123456789ABCDEF"})
    EXPECT_EQ(launch.claim(wrong), std::nullopt) << wrong;
  // The file announced is the one served, even after another is put at its path.
  ASSERT_EQ(::rename(book.c_str(), (dir / "old").c_str()), 0);
  testing::writeFile(book, "another file");
  const auto claimed = launch.claim("/launch/0123456789abcdef");
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->size, 5u);
  char bytes[16] = {};
  EXPECT_EQ(::pread(claimed->fd.get(), bytes, sizeof bytes, 0), 5);
  EXPECT_STREQ(bytes, "bytes");
  EXPECT_EQ(launch.claim("/launch/0123456789abcdef"), std::nullopt) << "served twice";

  LaunchFile none;
  EXPECT_TRUE(none.announce().is_null());
  EXPECT_EQ(none.claim("/launch/"), std::nullopt);
}

TEST(LaunchFile, UnreadablePathsAreAnnouncedWithTheReason) {
  TempDir dir;
  testing::writeFile(dir / "secret.pdf", "x", 0000);
  testing::writeFile(dir / "file", "x");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string path, reason;
  } cases[] = {
      {dir / "missing.epub", "missing"},
      {dir / "file/below.pdf", "missing"},
      {dir.path(), "folder"},
      {dir / "secret.pdf", "denied"},
      {"/dev/zero", "not_regular"},
      {"/dev/urandom", "not_regular"},
      {dir / "fifo", "not_regular"},  // refused at once: opening it must not wait for a writer
  };
  for (const auto& c : cases) {
    if (c.reason == "denied" && ::geteuid() == 0) continue;  // root reads anything
    LaunchFile launch(c.path, "t");
    const Json offer = launch.announce();
    const Json* error = findMember(offer, "error");
    ASSERT_TRUE(error) << c.path;
    EXPECT_EQ(*error, Json({{"code", "open_refused"}, {"name", c.path}, {"reason", c.reason}})) << c.path;
    EXPECT_EQ(findMember(offer, "url"), nullptr);
    EXPECT_EQ(launch.claim("/launch/t"), std::nullopt);
  }
}

// A dropped file that is not a regular file gets the very refusal the same file
// named on the command line gets; a link is judged by what it points to.
TEST(LaunchFile, DroppedFilesAreRefusedAsOnTheCommandLine) {
  TempDir dir;
  testing::writeFile(dir / "libro.txt", "unas palabras");
  ASSERT_EQ(::mkfifo((dir / "tuberia.txt").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "cero.txt").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "tuberia.txt").c_str(), (dir / "enlace-tuberia.txt").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "libro.txt").c_str(), (dir / "enlace-libro.txt").c_str()), 0);
  struct Case {
    std::string path;
    bool refused;
  } cases[] = {
      {"/dev/zero", true},
      {"/dev/urandom", true},
      {dir / "tuberia.txt", true},  // at once: checking it must not wait for a writer
      {dir / "cero.txt", true},
      {dir / "enlace-tuberia.txt", true},
      {dir.path(), true},
      {dir / "gone.txt", true},
      {dir / "libro.txt", false},
      {dir / "enlace-libro.txt", false},
  };
  for (const auto& c : cases) {
    const auto refusal = droppedFileRefusal(c.path);
    ASSERT_EQ(refusal.has_value(), c.refused) << c.path;
    if (!c.refused) continue;
    LaunchFile named(c.path, "t");
    const Json offer = named.announce();
    const Json* error = findMember(offer, "error");
    ASSERT_TRUE(error) << c.path;
    EXPECT_EQ(*refusal, *error);
  }
}

TEST(LaunchFile, TheBridgeAnnouncesIt) {
  TempDir cache, tmp, empty;
  testing::writeFile(cache / "a.txt", "hola");
  PageServices services(cache.path(), tmp.path());
  CommandDispatcher commands(testing::converterEnv(empty.path()), services.scope());
  LaunchFile launch(cache / "a.txt", "tok");
  const Bridge bridge(services, commands, &launch);
  const auto first = std::get<Answer>(bridge.handle(R"({"op":"launchFile"})"));
  const Json offer = Json::parse(first.value);
  EXPECT_EQ(offer["name"], "a.txt");
  EXPECT_EQ(offer["url"], "app://reader/launch/tok");
  EXPECT_TRUE(offer["modified"].is_number_integer());
  EXPECT_EQ(std::get<Answer>(bridge.handle(R"({"op":"launchFile"})")).value, "null");
  const Bridge without(services, commands);
  EXPECT_EQ(std::get<Answer>(without.handle(R"({"op":"launchFile"})")).value, "null");

  // The first file of a drag is offered once, on the page's asking after its drop,
  // and the next drag replaces it.
  const auto dropped = [&] { return Json::parse(std::get<Answer>(bridge.handle(R"({"op":"droppedFile"})")).value); };
  EXPECT_TRUE(dropped().is_null()) << "nothing dragged yet";
  launch.dragged(cache / "a.txt");
  const Json drop = dropped();
  EXPECT_EQ(drop["name"], "a.txt");
  EXPECT_EQ(drop["size"], 4);
  const std::string url = drop["url"];
  ASSERT_EQ(url.rfind("app://reader/launch/", 0), 0u) << url;
  EXPECT_TRUE(launch.claim(url.substr(std::string("app://reader").size())));
  EXPECT_TRUE(dropped().is_null()) << "offered twice";
  launch.dragged(cache / "a.txt");
  launch.dragged(std::nullopt);
  EXPECT_TRUE(dropped().is_null()) << "a later drag without a readable first file";
}

}  // namespace
}  // namespace quorin
