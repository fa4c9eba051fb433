// The ebook_convert command against small fake converters written as shell scripts:
// a packaged one at RES/bin/ebook-convert and installed ones in RES or on PATH.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/converter.h"
#include "app/dispatcher.h"
#include "test_support.h"

namespace quorin {
namespace {

using testing::TempDir;
using testing::writeScript;

struct ConverterFixture : ::testing::Test {
  TempDir res, pathA, pathB, work;
  std::vector<std::string> diagnostics;

  ConverterEnv env() {
    ConverterEnv e;
    e.resourceDir = res.path();
    e.searchPath = pathA.path() + ":" + pathB.path();
    e.diagnostic = [this](const std::string& line) { diagnostics.push_back(line); };
    e.cacheDir = work.path();
    return e;
  }
  std::string packaged() const { return res / "bin/ebook-convert"; }
  // A script body that notes that it ran, in a file named after `who`.
  std::string mark(const std::string& who) const { return "echo ran > '" + work / ("ran-" + who) + "'"; }
  bool ran(const std::string& who) const { return testing::exists(work / ("ran-" + who)); }
  Status convert() { return ebookConvert(env(), work / "in.mobi", work / "out.epub"); }
};

TEST_F(ConverterFixture, PackagedSuccessNeverStartsTheInstalledConverter) {
  writeScript(packaged(), mark("packaged") + "; exit 0");
  writeScript(pathA / "ebook-convert", mark("installed") + "; exit 0");
  EXPECT_TRUE(convert().ok());
  EXPECT_TRUE(ran("packaged"));
  EXPECT_FALSE(ran("installed"));
  EXPECT_TRUE(diagnostics.empty());
}

TEST_F(ConverterFixture, PackagedFailureFallsBackToTheInstalledConverter) {
  writeScript(packaged(), "exit 1");
  writeScript(pathA / "ebook-convert", "printf x; exit 1");
  const auto r = convert();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "ebook-convert terminó con código 1\nSTDOUT:\nx\nSTDERR:\n");
  EXPECT_EQ(diagnostics, (std::vector<std::string>{"Sidecar ebook-convert terminó con código: exit code: 1\n",
                                                   "ebook-convert terminó con código 1\nSTDOUT:\nx\nSTDERR:\n\n"}));

  writeScript(pathA / "ebook-convert", "exit 0");
  diagnostics.clear();
  EXPECT_TRUE(convert().ok());
  EXPECT_EQ(diagnostics.size(), 1u);
}

TEST_F(ConverterFixture, InstalledFailureKeepsBothHeadersAndBothStreams) {
  struct Case {
    std::string body;
    std::string expected;
  } cases[] = {
      {"exit 3", "ebook-convert terminó con código 3\nSTDOUT:\n\nSTDERR:\n"},
      {"echo out; echo err >&2; exit 255", "ebook-convert terminó con código 255\nSTDOUT:\nout\n\nSTDERR:\nerr\n"},
      {"printf 'a\\377b'; printf 'caf\\303\\251' >&2; exit 2",
       "ebook-convert terminó con código 2\nSTDOUT:\na\xEF\xBF\xBD" "b\nSTDERR:\ncafé"},
      {"kill -9 $$", "ebook-convert terminó por la señal 9 (Killed)\nSTDOUT:\n\nSTDERR:\n"},
  };
  for (const auto& c : cases) {
    writeScript(pathA / "ebook-convert", c.body);
    const auto r = convert();
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error(), c.expected) << c.body;
  }
}

TEST_F(ConverterFixture, StartFailures) {
  // Nothing anywhere.
  EXPECT_EQ(convert().error(), "No se pudo lanzar ebook-convert del PATH: program not found");

  // An installed converter that cannot be started.
  testing::writeFile(pathB / "ebook-convert", "not a program", 0644);
  EXPECT_EQ(convert().error(), "No se pudo lanzar ebook-convert del PATH: Permission denied (os error 13)");

  // A packaged converter that cannot be started ends the call: no fallback.
  writeScript(pathA / "ebook-convert", mark("installed") + "; exit 0");
  testing::writeFile(packaged(), "not a program", 0644);
  EXPECT_EQ(convert().error(), "No se pudo ejecutar sidecar ebook-convert: Permission denied (os error 13)");
  std::filesystem::remove(packaged());
  std::filesystem::create_directories(packaged());  // a directory named like the converter
  EXPECT_EQ(convert().error(), "No se pudo ejecutar sidecar ebook-convert: Permission denied (os error 13)");
  EXPECT_FALSE(ran("installed"));
  EXPECT_TRUE(diagnostics.empty());
}

TEST_F(ConverterFixture, SearchOrderIsHostDirectoryThenPathEntries) {
  writeScript(pathA / "ebook-convert", mark("pathA") + "; exit 0");
  writeScript(pathB / "ebook-convert", mark("pathB") + "; exit 0");
  std::filesystem::create_directories(res / "ebook-convert-dir");
  EXPECT_EQ(findInstalledConverter(env()), pathA / "ebook-convert");

  writeScript(res / "ebook-convert", mark("hostdir") + "; exit 0");
  EXPECT_TRUE(convert().ok());
  EXPECT_TRUE(ran("hostdir"));
  EXPECT_FALSE(ran("pathA"));

  // Directories are not programs, and empty or relative PATH entries are skipped.
  std::filesystem::remove(res / "ebook-convert");
  std::filesystem::remove(pathA / "ebook-convert");
  std::filesystem::create_directories(pathA / "ebook-convert");
  auto e = env();
  e.searchPath = "::relative:" + pathA.path() + ":" + pathB.path() + "/";
  EXPECT_EQ(findInstalledConverter(e), pathB / "ebook-convert");
  e.resourceDir.reset();
  e.searchPath = "";
  EXPECT_EQ(findInstalledConverter(e), std::nullopt);
}

TEST_F(ConverterFixture, PathsReachTheConverterAsOneArgumentEach) {
  const std::string argsFile = work / "args";
  const std::string body = "printf '%s\\n' \"$#\" \"$1\" \"$2\" > '" + argsFile + "'";
  const std::string in = work / "mis libros/Ñandú «1» $HOME;*.mobi";
  const std::string out = work / "salida con espacios/out-1.epub";
  for (const auto& where : {packaged(), pathA / "ebook-convert"}) {
    std::filesystem::remove_all(res / "bin");
    writeScript(where, body);
    ASSERT_TRUE(ebookConvert(env(), in, out).ok()) << where;
    EXPECT_EQ(testing::readFile(argsFile), "2\n" + in + "\n" + out + "\n") << where;
  }
}

TEST_F(ConverterFixture, LargeOutputIsDrainedButOnlyItsEndIsKept) {
  // Two megabytes on standard error before anything on standard output: a reader
  // that drained one stream after the other would wait forever, and one that kept
  // everything would hand the page megabytes of text.
  writeScript(pathA / "ebook-convert",
              "head -c 2000000 /dev/zero | tr '\\0' e >&2; head -c 3000000 /dev/zero | tr '\\0' o; exit 4");
  const auto r = convert();
  ASSERT_FALSE(r.ok());
  const std::string summary = "ebook-convert terminó con código 4";
  EXPECT_EQ(r.error(), summary + "\nSTDOUT:\n" + std::string(300, 'o') + "…\nSTDERR:\n" + std::string(300, 'e') + "…");
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_TRUE(diagnostics[0] == summary + "\nSTDOUT:\n" + std::string(kConverterOutputKept, 'o') + "\nSTDERR:\n" +
                                    std::string(kConverterOutputKept, 'e') + "\n");
}

TEST(ConverterFailureText, ShowsAtMostTwentyLinesStandardErrorFirst) {
  auto numbered = [](const char* prefix, int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += prefix + std::to_string(i) + "\n";
    return text;
  };
  auto range = [](const char* prefix, int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += prefix + std::to_string(i) + "\n";
    return text;
  };
  const std::string longLine = std::string(299, 'a') + "ñandú";  // the cut falls inside ñ
  struct Case {
    std::string out, err, expected;
  } cases[] = {
      {"", "", "S\nSTDOUT:\n\nSTDERR:\n"},
      {numbered("o", 30), numbered("e", 5), "S\nSTDOUT:\n…\n" + range("o", 16, 30) + "\nSTDERR:\n" + numbered("e", 5)},
      {numbered("o", 3), numbered("e", 25), "S\nSTDOUT:\n…\nSTDERR:\n…\n" + range("e", 6, 25)},
      {"x\ny", "", "S\nSTDOUT:\nx\ny\nSTDERR:\n"},
      {longLine, "", "S\nSTDOUT:\n" + std::string(299, 'a') + "…\nSTDERR:\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(converterFailureText("S", c.out, c.err), c.expected);
}

TEST_F(ConverterFixture, FailedOrStoppedRunsRemoveTheirFilesFromTheCacheOnly) {
  const std::string in = work / "in-1.mobi", out = work / "out-1.epub";
  const std::string writeOut = "echo partial > \"$2\"; ";
  auto both = [&] {
    testing::writeFile(in, "book");
    return std::make_pair(in, out);
  };
  // A failure removes the half-written EPUB; the book stays for the page to remove.
  both();
  writeScript(pathA / "ebook-convert", writeOut + "exit 1");
  EXPECT_FALSE(ebookConvert(env(), in, out).ok());
  EXPECT_FALSE(testing::exists(out));
  EXPECT_TRUE(testing::exists(in));

  // The time limit stops a converter that never ends.
  auto e = env();
  e.timeLimit = std::chrono::milliseconds(700);
  writeScript(pathA / "ebook-convert", writeOut + "exec sleep 1000");
  const auto started = std::chrono::steady_clock::now();
  const auto timedOut = ebookConvert(e, in, out);
  ASSERT_FALSE(timedOut.ok());
  EXPECT_EQ(timedOut.error(), "La conversión se detuvo: ebook-convert no terminó en 1 segundo.");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_FALSE(testing::exists(out));

  // A cancelled run (the window closed) leaves neither file; outside the cache
  // directory nothing is touched.
  Cancellation cancel;
  cancel.cancel();
  EXPECT_FALSE(ebookConvert(env(), in, out, &cancel).ok());
  EXPECT_FALSE(testing::exists(in));
  EXPECT_FALSE(testing::exists(out));
  TempDir elsewhere;
  testing::writeFile(elsewhere / "in-1.mobi", "book");
  testing::writeFile(elsewhere / "out-1.epub", "an older book");
  EXPECT_FALSE(ebookConvert(env(), elsewhere / "in-1.mobi", elsewhere / "out-1.epub", &cancel).ok());
  EXPECT_TRUE(testing::exists(elsewhere / "in-1.mobi"));
  EXPECT_TRUE(testing::exists(elsewhere / "out-1.epub"));
}

TEST(StaleConversionFiles, OnlyOldConversionFilesGo) {
  namespace fs = std::filesystem;
  TempDir cache;
  struct Case {
    std::string name;
    bool old, removed;
  } cases[] = {
      {"in-1-ab.mobi", true, true},   {"out-1-ab.epub", true, true}, {"in-2.azw3", true, true},
      {"in-3-ab.mobi", false, false}, {"out-3.epub", false, false},  {"notes.epub", true, false},
      {"in-4.txt", true, false},      {"out-5.mobi", true, false},
  };
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(25);
  for (const auto& c : cases) {
    testing::writeFile(cache / c.name, "x");
    if (c.old) fs::last_write_time(cache / c.name, old);
  }
  fs::create_directories(cache / "in-dir.mobi");
  fs::last_write_time(cache / "in-dir.mobi", old);
  EXPECT_EQ(removeStaleConversionFiles(cache.path(), std::chrono::hours(24)), 3);
  for (const auto& c : cases) EXPECT_EQ(testing::exists(cache / c.name), !c.removed) << c.name;
  EXPECT_TRUE(testing::exists(cache / "in-dir.mobi"));
}

TEST_F(ConverterFixture, PackagedKilledBySignalIsReportedAndFallsBack) {
  writeScript(packaged(), "kill -TERM $$");
  writeScript(pathA / "ebook-convert", "exit 0");
  EXPECT_TRUE(convert().ok());
  EXPECT_EQ(diagnostics, std::vector<std::string>{"Sidecar ebook-convert terminó con código: señal 15 (Terminated)\n"});
}

TEST(ExitCodes, FormatsOfBothConverters) {
  struct Case {
    uint32_t code;
    const char* packaged;
    const char* installed;
  } cases[] = {
      {1, "exit code: 1", "1"},
      {255, "exit code: 255", "255"},
      {2147483647u, "exit code: 2147483647", "2147483647"},
      {2147483648u, "exit code: 0x80000000", "-2147483648"},
      {3221225477u, "exit code: 0xc0000005", "-1073741819"},
      {4294967295u, "exit code: 0xffffffff", "-1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exitCodeText(c.code), c.packaged);
    EXPECT_EQ(signedExitCode(c.code), c.installed);
  }
}

TEST(Utf8, InvalidSequencesBecomeOneReplacementEach) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"ñ \xF0\x9F\x98\x80 €", "ñ \xF0\x9F\x98\x80 €"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\xE2\x82", R},                          // truncated at the end
      {"\xE2\x82z", R + "z"},                   // truncated before a letter
      {"\xC0\xAF", R + R},                      // overlong
      {"\xED\xA0\x80", R + R + R},              // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},      // beyond U+10FFFF
      {"\x80\xBF", R + R},                      // lone continuation bytes
  };
  for (const auto& c : cases) EXPECT_EQ(decodeUtf8Lossy(c.in), c.out) << c.in;
}

TEST(Dispatcher, NamesAndArguments) {
  TempDir empty;
  ConverterEnv env;
  env.resourceDir = empty.path();
  env.searchPath = empty.path();
  const CommandDispatcher d(env);
  const Json good = Json::Object{{"input", "/x/in.mobi"}, {"output", "/x/out.epub"}};
  struct Case {
    std::string name;
    Json args;
    std::string error;
  } cases[] = {
      {"ebook_convert", good, "No se pudo lanzar ebook-convert del PATH: program not found"},
      {"Ebook_Convert", good, "command Ebook_Convert not found"},
      {"ebook_convert ", good, "command ebook_convert  not found"},
      {"", good, "command  not found"},
      {"ebook_convert", Json::Object{{"output", "/o"}},
       "invalid args `input` for command `ebook_convert`: missing required key input"},
      {"ebook_convert", Json::Object{{"input", "/i"}},
       "invalid args `output` for command `ebook_convert`: missing required key output"},
      {"ebook_convert", Json::Object{{"input", 3}, {"output", "/o"}},
       "invalid args `input` for command `ebook_convert`: expected a string"},
      {"ebook_convert", Json(), "invalid args `input` for command `ebook_convert`: missing required key input"},
  };
  for (const auto& c : cases) {
    const auto r = runToEnd(d.dispatch(c.name, c.args));
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(Dispatcher, OneConversionAtATime) {
  TempDir empty;
  const CommandDispatcher d(testing::converterEnv(empty.path()));
  const Json args = Json::Object{{"input", "/x/in.mobi"}, {"output", "/x/out.epub"}};
  auto first = d.dispatch("ebook_convert", args);
  ASSERT_TRUE(std::holds_alternative<BackgroundTask>(first));
  const auto second = runToEnd(d.dispatch("ebook_convert", args));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), kConversionBusy);
  runToEnd(std::move(first));  // the first one ends and gives up its turn
  EXPECT_TRUE(std::holds_alternative<BackgroundTask>(d.dispatch("ebook_convert", args)));
}

}  // namespace
}  // namespace quorin
