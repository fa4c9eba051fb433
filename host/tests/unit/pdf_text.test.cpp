// The pdf_text command against fake helpers written as shell scripts (the real
// helper on real files is tested in the desktop suite): what reaches the page for
// each way the helper can end.
#include "app/pdf_text.h"
#include "app/host_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/chosen_files.h"
#include "app/dispatcher.h"
#include "test_support.h"

namespace quorin {
namespace {

using testing::TempDir;
using testing::writeScript;

struct PdfTextFixture : ::testing::Test {
  TempDir res, cache;
  PdfTextEnv env() {
    PdfTextEnv e;
    e.resourceDir = res.path();
    e.cacheDir = cache.path();
    return e;
  }
  void helper(const std::string& body) { writeScript(res / kPdfHelperFile, body); }
  std::string file() const { return cache / "pdf-1.pdf"; }
};

TEST_F(PdfTextFixture, OutputOrNullWithoutAHelper) {
  auto r = pdfText(env(), file());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().is_null());

  helper("printf '{\"pages\":1}\\n[[\"%s\",0,0,1,1,0]]\\n' \"$1\"");
  r = pdfText(env(), file());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().get<std::string>(), "{\"pages\":1}\n[[\"" + file() + "\",0,0,1,1,0]]\n");
}

TEST_F(PdfTextFixture, FailuresCrossAsTheCodesThePageWords) {
  const std::vector<std::pair<std::string, Json>> cases{
      {"echo empty; exit 2", {{"code", "pdf_empty"}}},
      {"echo invalid; exit 2", {{"code", "pdf_invalid"}}},
      {"echo password; exit 2", {{"code", "pdf_password"}}},
      {"echo other; exit 2", {{"code", "pdf_helper_failed"}, {"exit", 2}}},
      {"exit 1", {{"code", "pdf_helper_failed"}, {"exit", 1}}},
      {"kill -SEGV $$", {{"code", "pdf_helper_failed"}, {"signal", 11}}},
      // Writes more than it may: stopped, nothing of it reaches the page.
      {"yes '[[\"x\",0,0,1,1,0]]'", {{"code", "pdf_too_much_text"}}},
  };
  for (const auto& [body, want] : cases) {
    helper(body);
    auto e = env();
    e.outputLimit = 1 << 16;
    const auto r = pdfText(e, file());
    ASSERT_FALSE(r.ok()) << body;
    const auto got = parseJson(r.error());
    ASSERT_TRUE(got.ok()) << r.error();
    EXPECT_EQ(got.value(), want) << body;
  }
}

// The fake helper echoes its arguments, whether the password is in its environment,
// and its standard input.
TEST_F(PdfTextFixture, APasswordReachesTheHelperOnItsStandardInputOnly) {
  helper(
      "args=\"$*\"; env | grep -q secreto && args=\"$args ENV\"; pw=$(cat); "
      "printf '{\"pages\":1}\\n[[\"%s|%s\",0,0,1,1,0]]\\n' \"$args\" \"$pw\"");
  auto e = env();
  auto r = pdfText(e, file());
  ASSERT_TRUE(r.ok());
  EXPECT_NE(r.value().get<std::string>().find("[[\"" + file() + "|\""), std::string::npos) << r.value();
  e.password = "secreto de 2 palabras";
  r = pdfText(e, file());
  ASSERT_TRUE(r.ok());
  EXPECT_NE(r.value().get<std::string>().find("[[\"--password-stdin " + file() + "|secreto de 2 palabras\""),
            std::string::npos)
      << r.value();
}

TEST_F(PdfTextFixture, BoundsTimeAndAddressSpace) {
  helper("sleep 30");
  auto e = env();
  e.timeLimit = std::chrono::milliseconds(300);
  auto r = pdfText(e, file());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), R"({"code":"pdf_timed_out","limitMs":300})");

  // The address-space limit holds for the helper: asking for more memory fails there.
  helper("ulimit -v");
  e = env();
  e.addressSpaceLimit = std::size_t{512} << 20;
  r = pdfText(e, file());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().get<std::string>(), "524288\n");
}

TEST_F(PdfTextFixture, ReportsCarryThePageLinesAsTheHelperWritesThem) {
  // Three pages, the second one's line longer than the runner's longest line.
  helper(
      "echo '{\"pages\":3}'; echo '[1]'; sleep 0.2; head -c 70000 /dev/zero | tr '\\0' x; echo; sleep 0.2; "
      "echo '[3]'");
  struct Report {
    int done, total;
    std::string lines;
    bool operator==(const Report& o) const { return done == o.done && total == o.total && lines == o.lines; }
  };
  std::vector<Report> reports;
  auto r = pdfText(env(), file(), nullptr, [&](int done, int total, std::string lines) {
    reports.push_back({done, total, std::move(lines)});
  });
  ASSERT_TRUE(r.ok());
  const std::string longLine = std::string(70000, 'x') + "\n";
  EXPECT_EQ(reports, (std::vector<Report>{{1, 3, "[1]\n"}, {2, 3, longLine}, {3, 3, "[3]\n"}}));
  // Every page line went in a report: the answer keeps the count alone.
  EXPECT_EQ(r.value().get<std::string>(), "{\"pages\":3}\n");

  // Lines the reports did not carry stay in the answer: those within one interval,
  // and any beyond the page count, which the page refuses.
  helper("echo '{\"pages\":1}'; echo '[1]'; echo '[2]'");
  reports.clear();
  r = pdfText(env(), file(), nullptr, [&](int done, int total, std::string lines) {
    reports.push_back({done, total, std::move(lines)});
  });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(reports, (std::vector<Report>{{1, 1, "[1]\n"}}));
  EXPECT_EQ(r.value().get<std::string>(), "{\"pages\":1}\n[2]\n");
}

TEST_F(PdfTextFixture, OnlyFilesDirectlyInTheCacheDirectory) {
  helper("exit 0");
  for (const auto& path : {res / "x.pdf", cache / "sub/x.pdf", std::string("x.pdf")}) {
    const auto r = pdfText(env(), path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(errorCode(r.error()), "pdf_not_in_cache") << r.error();
  }
}

TEST(ChosenFiles, FindsAPickedFileOnlyWhileItIsAsItWasPicked) {
  TempDir dir;
  const std::string book = dir / "libro.pdf";
  testing::writeFile(book, "%PDF-1.4");
  struct stat st {};
  ASSERT_EQ(::stat(book.c_str(), &st), 0);
  const double ms = static_cast<double>(st.st_mtim.tv_sec) * 1000 + static_cast<double>(st.st_mtim.tv_nsec / 1000000);
  ChosenFiles chosen;
  EXPECT_FALSE(chosen.find("libro.pdf", 8, ms));  // never picked
  chosen.add(book);
  struct Case {
    std::string name;
    std::uint64_t size;
    double modified;
    bool found;
  } cases[] = {
      {"libro.pdf", 8, ms, true},
      {"libro.pdf", 8, std::floor(ms / 1000) * 1000, true},  // a time in whole seconds
      {"libro.pdf", 9, ms, false},                           // another size
      {"libro.pdf", 8, ms + 5000, false},                    // another time
      {"otro.pdf", 8, ms, false},                            // another name
      {"", 8, ms, false},
  };
  for (const auto& c : cases) EXPECT_EQ(chosen.find(c.name, c.size, c.modified).has_value(), c.found) << c.name;
  EXPECT_EQ(chosen.find("libro.pdf", 8, ms)->path, book);
  // Changed since it was picked: no longer found.
  testing::writeFile(book, "%PDF-1.5!");
  EXPECT_FALSE(chosen.find("libro.pdf", 9, ms + 5000));
  EXPECT_FALSE(chosen.find("libro.pdf", 8, ms));
}

// A picked file replaced by another of the same name, size and time is not the file
// picked: neither a link to another file nor a copy in its place is found, and what
// is found is the file checked, open.
TEST(ChosenFiles, APickedFileSwappedForAnotherIsNotFound) {
  TempDir dir;
  const std::string book = dir / "libro.pdf";
  const std::string other = dir / "otro.pdf";
  testing::writeFile(book, "%PDF-1.4");
  testing::writeFile(other, "%PDF-1.7");
  const timespec when[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, book.c_str(), when, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), when, 0), 0);
  const double ms = 1700000000.0 * 1000;
  ChosenFiles chosen;
  chosen.add(book);
  const auto found = chosen.find("libro.pdf", 8, ms);
  ASSERT_TRUE(found);
  char bytes[9] = {};
  EXPECT_EQ(::pread(found->file->get(), bytes, 8, 0), 8);
  EXPECT_STREQ(bytes, "%PDF-1.4");

  ASSERT_EQ(::rename(book.c_str(), (dir / "aparte.pdf").c_str()), 0);
  ASSERT_EQ(::symlink(other.c_str(), book.c_str()), 0);
  EXPECT_FALSE(chosen.find("libro.pdf", 8, ms)) << "a link in its place";
  ASSERT_EQ(::unlink(book.c_str()), 0);
  ASSERT_EQ(::link(other.c_str(), book.c_str()), 0);
  EXPECT_FALSE(chosen.find("libro.pdf", 8, ms)) << "another file in its place";
  ASSERT_EQ(::unlink(book.c_str()), 0);
  ASSERT_EQ(::mkfifo(book.c_str(), 0600), 0);
  EXPECT_FALSE(chosen.find("libro.pdf", 8, ms)) << "a FIFO in its place, refused without blocking";
}

// The pdf_text command over a file the user picked (libro.pdf, 4 bytes), with the
// helper given by each test.
struct PickedFileFixture : ::testing::Test {
  TempDir res, cache, home;
  const std::string book = home / "libro.pdf";
  ChosenFiles chosen;
  const FileScope scope{{cache.path()}};
  std::optional<CommandDispatcher> commands;
  double modified = 0;

  void SetUp() override {
    testing::writeFile(book, "%PDF");
    struct stat st {};
    ASSERT_EQ(::stat(book.c_str(), &st), 0);
    modified = static_cast<double>(st.st_mtim.tv_sec) * 1000.0;
    chosen.add(book);
    ConverterEnv env;
    env.resourceDir = res.path();
    env.cacheDir = cache.path();
    commands.emplace(env, scope, &chosen);
  }
  void helper(const std::string& body) { writeScript(res / kPdfHelperFile, body); }
  // The arguments naming the picked file `name`, read as task `task` if given.
  Json picked(const std::string& name, const std::string& task = "") const {
    Json args{{"picked", {{"name", name}, {"size", 4}, {"lastModified", modified}}}};
    if (!task.empty()) args["task"] = task;
    return args;
  }
};

TEST_F(PickedFileFixture, APickedFileIsReadWhereItLiesAndAnUnknownOneIsAnsweredFalse) {
  helper("readlink \"$1\"");
  const auto r = runToEnd(commands->dispatch("pdf_text", picked("libro.pdf")));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().get<std::string>(), book + "\n");
  const auto unknown = runToEnd(commands->dispatch("pdf_text", picked("otro.pdf")));
  ASSERT_TRUE(unknown.ok());
  EXPECT_EQ(unknown.value(), Json(false));
  EXPECT_FALSE(runToEnd(commands->dispatch("pdf_text", Json{{"picked", "libro.pdf"}})).ok());
  // The sandboxed web view may give the picked file another time: the very file
  // picked, by name and size, is still read where it lies.
  Json otherTime = picked("libro.pdf");
  otherTime["picked"]["lastModified"] = 0;
  const auto late = runToEnd(commands->dispatch("pdf_text", otherTime));
  ASSERT_TRUE(late.ok()) << late.error();
  EXPECT_EQ(late.value().get<std::string>(), book + "\n");
}

TEST_F(PickedFileFixture, AReadStopsWhenThePageCancelsItsTask) {
  helper("sleep 30");
  const auto read = [&](const std::string& id) { return commands->dispatch("pdf_text", picked("libro.pdf", id)); };
  const auto stop = [&](const std::string& id) {
    const auto answer = runToEnd(commands->dispatch("cancel", Json{{"task", id}}));
    ASSERT_TRUE(answer.ok());
    EXPECT_TRUE(answer.value().is_null());
  };

  // Stopped while the helper runs, and stopped before its thread has even begun.
  auto running = read("pdf-1");
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop("pdf-1");
  });
  auto start = std::chrono::steady_clock::now();
  auto r = runToEnd(std::move(running));
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(errorCode(r.error()), "pdf_cancelled") << r.error();

  // A file handed over through the cache directory stops the same way; removing it
  // no longer matters.
  testing::writeFile(cache / "pdf-3.pdf", "%PDF");
  auto handed = commands->dispatch("pdf_text", Json{{"path", cache / "pdf-3.pdf"}, {"task", "pdf-3"}});
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop("pdf-3");
  });
  start = std::chrono::steady_clock::now();
  r = runToEnd(std::move(handed));
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(testing::exists(cache / "pdf-3.pdf"));

  auto early = read("pdf-2");
  stop("pdf-2");
  start = std::chrono::steady_clock::now();
  r = runToEnd(std::move(early));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ASSERT_FALSE(r.ok());

  // A stop for a read that has ended, or was never started, touches no later read.
  stop("pdf-1");
  stop("pdf-9");
  helper("echo ok");
  r = runToEnd(read("pdf-1"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().get<std::string>(), "ok\n");
  EXPECT_FALSE(runToEnd(commands->dispatch("cancel", Json::object())).ok());
}

// Each helper may take a large share of memory: the newest read is the only one that
// runs one. Reads superseded before their turn never start a helper; a running one
// is stopped, and the next helper starts only once it has ended.
TEST_F(PickedFileFixture, OnlyTheNewestReadRunsAHelper) {
  const std::string log = home / "helpers.log";
  helper("echo \"$$\" >> '" + log + "'; sleep 30");
  std::vector<CommandOutcome> tasks;
  for (int k = 0; k < 10; ++k) tasks.push_back(commands->dispatch("pdf_text", picked("libro.pdf")));
  std::vector<Result<Json>> results(10, Err{""});
  std::vector<std::thread> threads;
  Cancellation cancel;
  for (int k = 0; k < 10; ++k) threads.emplace_back([&, k] { results[k] = runToEnd(std::move(tasks[k]), cancel); });
  for (int k = 0; k < 9; ++k) threads[k].join();
  for (int k = 0; k < 9; ++k) EXPECT_EQ(errorCode(results[k].error()), "pdf_cancelled") << k;

  // The last one runs; a newer read stops it, and its own helper finds it gone.
  const auto started = [&](std::size_t n) {
    for (int i = 0; i < 100 && testing::readFile(log).size() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return testing::readFile(log);
  };
  const std::string first = started(1);
  ASSERT_FALSE(first.empty());
  helper("if kill -0 " + first.substr(0, first.size() - 1) + " 2>/dev/null; then echo overlap; else echo alone; fi");
  const auto newest = runToEnd(commands->dispatch("pdf_text", picked("libro.pdf")));
  threads[9].join();
  EXPECT_EQ(errorCode(results[9].error()), "pdf_cancelled");
  ASSERT_TRUE(newest.ok()) << newest.error();
  EXPECT_EQ(newest.value().get<std::string>(), "alone\n");
  EXPECT_EQ(first.find('\n'), first.size() - 1) << "more than one helper started: " << first;
}

TEST(PdfTextCommand, RunsInTheBackgroundAndNamesAMissingPath) {
  TempDir res, cache;
  ConverterEnv env;
  env.resourceDir = res.path();
  env.cacheDir = cache.path();
  writeScript(res / kPdfHelperFile, "echo ok");
  const FileScope scope({cache.path()});
  const CommandDispatcher commands(env, scope);
  auto outcome = commands.dispatch("pdf_text", Json{{"path", cache / "a.pdf"}});
  ASSERT_TRUE(std::holds_alternative<BackgroundTask>(outcome));
  const auto r = runToEnd(std::move(outcome));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().get<std::string>(), "ok\n");
  const auto missing = runToEnd(commands.dispatch("pdf_text", Json::object()));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("path"), std::string::npos);
}

}  // namespace
}  // namespace quorin
