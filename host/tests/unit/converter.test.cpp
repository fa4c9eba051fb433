// The ebook_convert command against small fake converters written as shell scripts:
// a packaged one at RES/bin/ebook-convert and installed ones in RES or on PATH.
#include "app/converter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "app/converter_paths.h"
#include "app/dispatcher.h"
#include "app/host_error.h"
#include "test_support.h"

namespace quorin {
namespace {

using testing::TempDir;
using testing::writeScript;

// Runs conversions as real child processes whose scripts leave files behind, so that a test can
// tell which converter started, with which arguments, and what was cleaned up. The fixture makes a
// new environment for each call out of its directories: `res` holds the packaged converter and is
// also searched first for an installed one, then come `pathA` and `pathB`. Tests without the
// fixture cover the text helpers, the removal of old files, the dispatcher with its single turn,
// progress and cancelling, and the path checks made before a converter may start.
struct ConverterFixture : ::testing::Test {
  TempDir res, pathA, pathB, work;
  std::vector<std::string> diagnostics;

  ConverterEnv env() {
    ConverterEnv e;
    e.resourceDir = res.path();
    e.searchPath = pathA.path() + ":" + pathB.path();
    // Lines gather in the fixture across calls, so a test that converts twice clears them in
    // between.
    e.diagnostic = [this](const std::string& line) { diagnostics.push_back(line); };
    // Input and output lie in this directory too, which makes them subject to the clean-up after a
    // failed or cancelled run.
    e.cacheDir = work.path();
    return e;
  }
  std::string packaged() const { return res / "bin/ebook-convert"; }
  // A script body that notes that it ran, in a file named after `who`.
  std::string mark(const std::string& who) const { return "echo ran > '" + work / ("ran-" + who) + "'"; }
  bool ran(const std::string& who) const { return testing::exists(work / ("ran-" + who)); }
  // The input file is not created here: ebookConvert starts the converter without looking for it,
  // since the path checks belong to checkConvertPaths.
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
  // The page is told about the second attempt alone (the x on standard output is the installed
  // script's); the packaged failure shows up in the diagnostics.
  EXPECT_EQ(r.error(), R"({"code":"convert_failed","exit":1,"stderr":"","stdout":"x"})");
  EXPECT_EQ(diagnostics, (std::vector<std::string>{"Sidecar ebook-convert terminó con código: exit code: 1\n",
                                                   "ebook-convert terminó con código 1\nSTDOUT:\nx\nSTDERR:\n\n"}));

  writeScript(pathA / "ebook-convert", "exit 0");
  diagnostics.clear();
  EXPECT_TRUE(convert().ok());
  // What remains is the line about the packaged converter, because a successful run logs nothing.
  EXPECT_EQ(diagnostics.size(), 1u);
}

TEST_F(ConverterFixture, InstalledFailureKeepsBothHeadersAndBothStreams) {
  // Byte \377 is not valid UTF-8 and must arrive as one U+FFFD. The expected literal is split
  // after \xBD because a following b would be read as part of the hex escape. A script that kills
  // itself reports a signal and its name in place of an exit code.
  struct Case {
    std::string body;
    Json expected;
  } cases[] = {
      {"exit 3", {{"exit", 3}, {"stdout", ""}, {"stderr", ""}}},
      {"echo out; echo err >&2; exit 255", {{"exit", 255}, {"stdout", "out\n"}, {"stderr", "err\n"}}},
      {"printf 'a\\377b'; printf 'caf\\303\\251' >&2; exit 2",
       {{"exit", 2}, {"stdout", "a\xEF\xBF\xBD"
                                "b"},
        {"stderr", "café"}}},
      {"kill -9 $$", {{"signal", 9}, {"signalName", "Killed"}, {"stdout", ""}, {"stderr", ""}}},
  };
  for (auto c : cases) {
    writeScript(pathA / "ebook-convert", c.body);
    const auto r = convert();
    ASSERT_FALSE(r.ok()) << c.body;
    // `c` is a copy, so the code shared by the cases can be added here. Comparing parsed values
    // leaves the order of the keys out of the check.
    c.expected["code"] = "convert_failed";
    EXPECT_EQ(parseJson(r.error()).value(), c.expected) << c.body;
  }
}

TEST_F(ConverterFixture, StartFailures) {
  // Nothing anywhere.
  const auto startFailed = [](bool packaged, const std::string& reason) {
    // `packaged` tells which converter could not be started; it is false when no converter was
    // found at all.
    return Json{{"code", "convert_start_failed"}, {"packaged", packaged}, {"reason", reason}}.dump();
  };
  EXPECT_EQ(convert().error(), startFailed(false, "program not found"));

  // A candidate without the execute bit is passed over; one that has it but cannot
  // be started is reported.
  testing::writeFile(pathB / "ebook-convert", "not a program", 0644);
  EXPECT_EQ(convert().error(), startFailed(false, "program not found"));
  // With the execute bit set the file becomes a candidate, but the kernel cannot tell what format
  // it has and answers ENOEXEC (8).
  chmod((pathB / "ebook-convert").c_str(), 0755);
  EXPECT_EQ(convert().error(), startFailed(false, "Exec format error (os error 8)"));

  // A packaged converter that cannot be started ends the call: no fallback.
  writeScript(pathA / "ebook-convert", mark("installed") + "; exit 0");
  // A missing execute bit is treated differently here: the packaged file is chosen because it
  // exists, so exec is tried and fails with EACCES (13).
  testing::writeFile(packaged(), "not a program", 0644);
  EXPECT_EQ(convert().error(), startFailed(true, "Permission denied (os error 13)"));
  std::filesystem::remove(packaged());
  std::filesystem::create_directories(packaged());  // a directory named like the converter
  // Executing a directory also gives EACCES, so the reason is the same as for the file without the
  // execute bit.
  EXPECT_EQ(convert().error(), startFailed(true, "Permission denied (os error 13)"));
  EXPECT_FALSE(ran("installed"));
  EXPECT_TRUE(diagnostics.empty());
}

TEST_F(ConverterFixture, SearchOrderIsHostDirectoryThenPathEntries) {
  writeScript(pathA / "ebook-convert", mark("pathA") + "; exit 0");
  writeScript(pathB / "ebook-convert", mark("pathB") + "; exit 0");
  // A longer name that merely starts with ebook-convert must not be taken for the converter.
  std::filesystem::create_directories(res / "ebook-convert-dir");
  EXPECT_EQ(findInstalledConverter(env()), pathA / "ebook-convert");

  // A converter in the resource directory wins over both PATH entries, although those still hold
  // theirs.
  writeScript(res / "ebook-convert", mark("hostdir") + "; exit 0");
  EXPECT_TRUE(convert().ok());
  EXPECT_TRUE(ran("hostdir"));
  EXPECT_FALSE(ran("pathA"));

  // Directories are not programs, and empty or relative PATH entries are skipped.
  std::filesystem::remove(res / "ebook-convert");
  // A file without the execute bit is not a program: the search goes on.
  chmod((pathA / "ebook-convert").c_str(), 0644);
  EXPECT_EQ(findInstalledConverter(env()), pathB / "ebook-convert");
  std::filesystem::remove(pathA / "ebook-convert");
  std::filesystem::create_directories(pathA / "ebook-convert");
  auto e = env();
  // Splits into two empty entries, a relative one, pathA (where the name is now a directory) and
  // pathB. The trailing slash of pathB must not end up doubled in the result.
  e.searchPath = "::relative:" + pathA.path() + ":" + pathB.path() + "/";
  EXPECT_EQ(findInstalledConverter(e), pathB / "ebook-convert");
  e.resourceDir.reset();
  // With no resource directory and an empty search path the answer is nothing, not a look in the
  // current directory.
  e.searchPath = "";
  EXPECT_EQ(findInstalledConverter(e), std::nullopt);
}

TEST_F(ConverterFixture, PathsReachTheConverterAsOneArgumentEach) {
  const std::string argsFile = work / "args";
  // The script writes its argument count and then the first two arguments, a line each. A shell or
  // a split at spaces on the way would change the count or expand $HOME and the star.
  const std::string body = "printf '%s\\n' \"$#\" \"$1\" \"$2\" > '" + argsFile + "'";
  const std::string in = work / "mis libros/Ñandú «1» $HOME;*.mobi";
  const std::string out = work / "salida con espacios/out-1.epub";
  for (const auto& where : {packaged(), pathA / "ebook-convert"}) {
    // In the second round this takes the packaged script away; left in place it would succeed and
    // the installed one would not run.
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
  // The whole output is 2,000,000 bytes of e followed by 3,000,000 of o, neither with a line feed,
  // so each stream is a single long line.
  const auto r = convert();
  ASSERT_FALSE(r.ok());
  const std::string summary = "ebook-convert terminó con código 4";
  // The page gets 300 characters of each line and an ellipsis, while the diagnostic below keeps
  // the last kConverterOutputKept bytes of each stream.
  EXPECT_EQ(parseJson(r.error()).value(), (Json{{"code", "convert_failed"},
                                               {"exit", 4},
                                               {"stdout", std::string(300, 'o') + "…"},
                                               {"stderr", std::string(300, 'e') + "…"}}));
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
  // ñ takes bytes 300 and 301, so a cut at 300 bytes has to step back to 299 rather than leave
  // half a character.
  const std::string longLine = std::string(299, 'a') + "ñandú";  // the cut falls inside ñ
  // Standard error takes its share of the twenty lines first. With 5 error lines, 15 are left for
  // output, so o16 to o30 stay. With 25, the last twenty, e6 to e25, use up everything and output
  // shrinks to a lone ellipsis.
  struct Case {
    std::string out, err, expected;
  } cases[] = {
      {"", "", "S\nSTDOUT:\n\nSTDERR:\n"},
      {numbered("o", 30), numbered("e", 5), "S\nSTDOUT:\n…\n" + range("o", 16, 30) + "\nSTDERR:\n" + numbered("e", 5)},
      {numbered("o", 3), numbered("e", 25), "S\nSTDOUT:\n…\nSTDERR:\n…\n" + range("e", 6, 25)},
      {"x\ny", "", "S\nSTDOUT:\nx\ny\nSTDERR:\n"},
      {longLine, "", "S\nSTDOUT:\n" + std::string(299, 'a') + "…\nSTDERR:\n"},
  };
  for (const auto& c : cases) {
    const auto shown = shownStreams(c.out, c.err);
    EXPECT_EQ("S\nSTDOUT:\n" + shown.out + "\nSTDERR:\n" + shown.err, c.expected);
  }
}

TEST_F(ConverterFixture, FailedOrStoppedRunsRemoveTheirFilesFromTheCacheOnly) {
  const std::string in = work / "in-1.mobi", out = work / "out-1.epub";
  // The fake converter writes to its second argument before it fails or hangs, so that there is a
  // partial file to remove.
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
  // The limit comes back in the error as limitMs, in milliseconds.
  e.timeLimit = std::chrono::milliseconds(700);
  writeScript(pathA / "ebook-convert", writeOut + "exec sleep 1000");
  const auto started = std::chrono::steady_clock::now();
  const auto timedOut = ebookConvert(e, in, out);
  ASSERT_FALSE(timedOut.ok());
  EXPECT_EQ(timedOut.error(), R"({"code":"convert_timed_out","limitMs":700})");
  // The script would sleep for 1000 seconds; the wide bound shows that the limit ended it and
  // still leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_FALSE(testing::exists(out));

  // A cancelled run (the window closed) leaves neither file; outside the cache
  // directory nothing is touched.
  Cancellation cancel;
  // Cancelled before the conversion is even asked for. Unlike the failure above, cancelling takes
  // the book away as well as the output.
  cancel.cancel();
  EXPECT_FALSE(ebookConvert(env(), in, out, &cancel).ok());
  EXPECT_FALSE(testing::exists(in));
  EXPECT_FALSE(testing::exists(out));
  // A directory other than the environment's cacheDir: the same file names and the same cancelled
  // run, yet both files must survive.
  TempDir elsewhere;
  testing::writeFile(elsewhere / "in-1.mobi", "book");
  testing::writeFile(elsewhere / "out-1.epub", "an older book");
  EXPECT_FALSE(ebookConvert(env(), elsewhere / "in-1.mobi", elsewhere / "out-1.epub", &cancel).ok());
  EXPECT_TRUE(testing::exists(elsewhere / "in-1.mobi"));
  EXPECT_TRUE(testing::exists(elsewhere / "out-1.epub"));
}

TEST(StaleHandOverFiles, OnlyOldHandOverFilesGo) {
  namespace fs = std::filesystem;
  TempDir cache;
  // A file goes if its prefix, its extension and its age all fit: in- with a book format, out-
  // with .epub, pdf- with .pdf. in-4.txt and out-5.mobi have a known prefix but the wrong
  // extension, notes.epub and book.pdf the reverse.
  struct Case {
    std::string name;
    bool old, removed;
  } cases[] = {
      {"in-1-ab.mobi", true, true},   {"out-1-ab.epub", true, true}, {"in-2.azw3", true, true},
      {"in-3-ab.mobi", false, false}, {"out-3.epub", false, false},  {"notes.epub", true, false},
      {"in-4.txt", true, false},      {"out-5.mobi", true, false},   {"pdf-6-ab.pdf", true, true},
      {"pdf-7-ab.pdf", false, false}, {"book.pdf", true, false},     {"in-8-ab.rtf", true, true},
  };
  // One hour beyond the 24-hour limit used below.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(25);
  for (const auto& c : cases) {
    testing::writeFile(cache / c.name, "x");
    // Set after the write, which would otherwise make the file new again.
    if (c.old) fs::last_write_time(cache / c.name, old);
  }
  // Old and named like a book, but a directory: it must stay and is not part of the count of 5.
  fs::create_directories(cache / "in-dir.mobi");
  fs::last_write_time(cache / "in-dir.mobi", old);
  EXPECT_EQ(removeStaleHandOverFiles(cache.path(), std::chrono::hours(24)), 5);
  for (const auto& c : cases) EXPECT_EQ(testing::exists(cache / c.name), !c.removed) << c.name;
  EXPECT_TRUE(testing::exists(cache / "in-dir.mobi"));
}

TEST_F(ConverterFixture, PackagedKilledBySignalIsReportedAndFallsBack) {
  // The shell sends itself signal 15, so there is no exit code and the diagnostic names the
  // signal. A death by signal still counts as a failure that allows the fallback.
  writeScript(packaged(), "kill -TERM $$");
  writeScript(pathA / "ebook-convert", "exit 0");
  EXPECT_TRUE(convert().ok());
  EXPECT_EQ(diagnostics, std::vector<std::string>{"Sidecar ebook-convert terminó con código: señal 15 (Terminated)\n"});
}

TEST(ExitCodes, FormatsOfBothConverters) {
  // Both texts show the same 32-bit code. The packaged form is decimal up to 2147483647 and
  // hexadecimal above; the installed form reads it as signed, so 3221225477 - 4294967296 gives
  // -1073741819.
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
  // A cut-off but so far valid sequence gives one replacement: E2 82 becomes a single one. Bytes
  // that cannot begin or continue a valid sequence count singly, so the overlong C0 AF gives two
  // and the surrogate ED A0 80 three.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"ñ \xF0\x9F\x98\x80 €", "ñ \xF0\x9F\x98\x80 €"},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"\xE2\x82", R},                      // truncated at the end
      {"\xE2\x82z", R + "z"},               // truncated before a letter
      {"\xC0\xAF", R + R},                  // overlong
      {"\xED\xA0\x80", R + R + R},          // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // beyond U+10FFFF
      {"\x80\xBF", R + R},                  // lone continuation bytes
  };
  for (const auto& c : cases) EXPECT_EQ(decodeUtf8Lossy(c.in), c.out) << c.in;
}

TEST(Dispatcher, NamesAndArguments) {
  TempDir empty, cache;
  ConverterEnv env;
  env.resourceDir = empty.path();
  env.searchPath = empty.path();
  const FileScope scope({cache.path()});
  const CommandDispatcher d(env, scope);
  testing::writeFile(cache / "in.mobi", "book");
  const Json good = {{"input", cache / "in.mobi"}, {"output", cache / "out.epub"}};
  // Names are matched exactly, case and trailing space included, and are quoted back unchanged,
  // hence the double space in one message. `input` is checked before `output`, and null arguments
  // count as having no keys.
  struct Case {
    std::string name;
    Json args;
    std::string error;
  } cases[] = {
      {"ebook_convert", good, R"({"code":"convert_start_failed","packaged":false,"reason":"program not found"})"},
      {"Ebook_Convert", good, "command Ebook_Convert not found"},
      {"ebook_convert ", good, "command ebook_convert  not found"},
      {"", good, "command  not found"},
      {"ebook_convert", Json{{"output", "/o"}},
       "invalid args `input` for command `ebook_convert`: missing required key input"},
      {"ebook_convert", Json{{"input", "/i"}},
       "invalid args `output` for command `ebook_convert`: missing required key output"},
      {"ebook_convert", Json{{"input", 3}, {"output", "/o"}},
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
  TempDir empty, cache;
  const FileScope scope({cache.path()});
  const CommandDispatcher d(testing::converterEnv(empty.path()), scope);
  testing::writeFile(cache / "in.mobi", "m");
  const Json args = Json{{"input", cache / "in.mobi"}, {"output", cache / "out.epub"}};
  // Dispatching alone takes the turn; the task has not been run when the second request is
  // refused.
  auto first = d.dispatch("ebook_convert", args);
  ASSERT_TRUE(std::holds_alternative<BackgroundTask>(first));
  const auto second = runToEnd(d.dispatch("ebook_convert", args));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(errorCode(second.error()), "convert_busy");
  runToEnd(std::move(first));  // the first one ends and gives up its turn
  // The turn is free again once the first task has been run and destroyed.
  EXPECT_TRUE(std::holds_alternative<BackgroundTask>(d.dispatch("ebook_convert", args)));
}

// A conversion started as a task reports the converter's percentages under its id
// and stops, removing both files, when the page cancels that task.
TEST(Dispatcher, AConversionTaskReportsProgressAndStopsOnItsCancel) {
  TempDir res, cache;
  const FileScope scope({cache.path()});
  ConverterEnv env = testing::converterEnv(res.path());
  env.searchPath = res.path();
  env.cacheDir = cache.path();
  const CommandDispatcher d(env, scope);
  const std::string in = cache / "in-1.mobi", out = cache / "out-1.epub";
  // `task` is the page's own id: it comes back in the progress reports, and `cancel` finds the
  // conversion by it.
  const Json args{{"input", in}, {"output", out}, {"task", "conv-1"}};

  // Of the three printed lines, `noise 5%` does not start with a number and must give no report.
  writeScript(res / "ebook-convert", "echo '1% Converting input'; echo 'noise 5%'; echo '100% Done'; echo x > \"$2\"");
  testing::writeFile(in, "book");
  std::vector<Json> reports;
  {
    auto ok = d.dispatch("ebook_convert", args);  // holds the one conversion's turn until it goes
    ASSERT_TRUE(std::holds_alternative<BackgroundTask>(ok));
    ASSERT_TRUE(std::get<BackgroundTask>(ok).run(Cancellation(), [&](const Json& r) { reports.push_back(r); }).ok());
  }
  EXPECT_EQ(reports, (std::vector<Json>{{{"id", "conv-1"}, {"done", 1}, {"total", 100}},
                                        {{"id", "conv-1"}, {"done", 100}, {"total", 100}}}));

  writeScript(res / "ebook-convert", "echo partial > \"$2\"; exec sleep 1000");
  // The turn is taken on this thread before the canceller starts, so the id belongs to this
  // conversion when the cancel arrives.
  auto running = d.dispatch("ebook_convert", args);
  std::thread canceller([&] {
    // Gives the script time to write its partial output, so that there is something to remove.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    runToEnd(d.dispatch("cancel", Json{{"task", "conv-1"}}));
  });
  const auto started = std::chrono::steady_clock::now();
  const auto r = runToEnd(std::move(running));
  // Joined before the assertions: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the whole process.
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(errorCode(r.error()), "convert_cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_FALSE(testing::exists(in));
  EXPECT_FALSE(testing::exists(out));
}

TEST(ConverterOutput, PercentagesAreTheNumberThatStartsALine) {
  // The digits must open the line, be followed directly by the percent sign and lie between 0 and
  // 100; otherwise the result is -1. So `5 %` and `101% ?` both give none.
  const std::pair<const char*, int> cases[] = {
      {"34% Converting input to HTML...", 34},
      {"100% Output saved", 100},
      {"0%", 0},
      {"5 %", -1},
      {"x 5%", -1},
      {"101% ?", -1},
      {"1000%", -1},
      {"", -1},
      {"%", -1},
  };
  for (const auto& [line, percent] : cases) EXPECT_EQ(percentOf(line), percent) << line;
}

// The attempts that once made the converter read or write any file, or run a recipe.
TEST(ConvertPaths, OnlyBooksOfTheScopeAndAnEpubBesideThem) {
  TempDir cache, tmp, other;
  const FileScope scope({cache.path(), tmp.path()});
  testing::writeFile(cache / "in.mobi", "m");
  testing::writeFile(cache / "IN2.AZW3", "a");
  testing::writeFile(tmp / "libro.Mobi", "m");
  testing::writeFile(other / "outside.txt", "secret");
  testing::writeFile(other / "outside.mobi", "m");
  testing::writeFile(other / "keep.epub", "keep");
  testing::writeFile(cache / "x.recipe", "import os");
  testing::writeFile(cache / "old.epub", "old");
  // The name says book and the target is a recipe, so the kind has to be judged on the resolved
  // file.
  ASSERT_EQ(symlink((cache / "x.recipe").c_str(), (cache / "disguised.mobi").c_str()), 0);
  ASSERT_EQ(symlink((other / "outside.mobi").c_str(), (cache / "via-link.mobi").c_str()), 0);
  // The target does not exist yet: writing through this link would create a file outside the
  // scope, although the link itself lies in the cache.
  ASSERT_EQ(symlink((other / "new.epub").c_str(), (cache / "dangling.epub").c_str()), 0);
  std::filesystem::create_directories(cache / "dir.mobi");
  const std::string out = cache / "out.epub";
  // The cache path with the first letter of its last part changed to Q. A directory that differs
  // by one letter is not part of the scope.
  const std::string upperCache = std::string(cache.path()).replace(cache.path().rfind('/') + 1, 1, "Q");

  // Extensions are accepted in either case, and the output may lie in a different scope directory
  // from the input. `--version` and `--help` fail for not being absolute, so the converter cannot
  // receive them as options. cache/sub has not been created, and an output inside it counts as
  // outside.
  struct Case {
    std::string input, output, error;  // the refusal's reason; empty: accepted
  } cases[] = {
      {cache / "in.mobi", out, ""},
      {cache / "IN2.AZW3", tmp / "OUT.EPUB", ""},
      {tmp / "libro.Mobi", cache / "old.epub", ""},  // an earlier output is replaced
      {other / "outside.txt", out, "input_outside"},
      {other / "outside.mobi", out, "input_outside"},
      {cache / "via-link.mobi", out, "input_outside"},
      {cache / "in.mobi", other / "keep.epub", "output_outside"},
      {cache / "in.mobi", cache / "sub/out.epub", "output_outside"},
      {cache / "x.recipe", out, "input_kind"},
      {cache / "disguised.mobi", out, "input_kind"},
      {cache / "dir.mobi", out, "input_missing"},
      {cache / "missing.mobi", out, "input_missing"},
      {"--version", out, "input_not_absolute"},
      {"in.mobi", out, "input_not_absolute"},
      {cache / "in.mobi", "--help", "output_not_absolute"},
      {cache / "in.mobi", cache / "out.recipe", "output_kind"},
      {cache / "in.mobi", cache / "in.mobi", "output_kind"},
      {cache / "in.mobi", cache / "dangling.epub", "output_not_regular"},
      {cache / "in.mobi", upperCache + "/out.epub", "output_outside"},
  };
  for (const auto& c : cases) {
    const auto r = checkConvertPaths(scope, c.input, c.output);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.input << " -> " << c.output << ": " << r.error();
      // An accepted input comes back in its resolved form, so the path passed on is the one that
      // was checked.
      EXPECT_EQ(r->input, canonicalPath(c.input));
    } else {
      ASSERT_FALSE(r.ok()) << c.input << " -> " << c.output;
      // The reason's prefix tells which path the error names: output_kind names the output,
      // input_missing the input. It is given as the caller wrote it, not resolved.
      const std::string named = c.error.rfind("output", 0) == 0 ? c.output : c.input;
      EXPECT_EQ(parseJson(r.error()).value(), (Json{{"code", "convert_refused"}, {"reason", c.error}, {"path", named}}));
    }
  }
}

TEST(ConvertPaths, ARefusedRequestStartsNoConverter) {
  TempDir res, cache, work;
  // Both fake converters write this one file, so whichever of them started would be noticed.
  const std::string marker = work / "ran";
  writeScript(res / "bin/ebook-convert", "echo ran > '" + marker + "'");
  writeScript(res / "ebook-convert", "echo ran > '" + marker + "'");
  ConverterEnv env;
  env.resourceDir = res.path();
  const FileScope scope({cache.path()});
  const CommandDispatcher d(env, scope);
  // The recipe exists and lies inside the scope, which leaves its kind as the ground for refusal.
  testing::writeFile(cache / "x.recipe", "import os");
  const auto r =
      runToEnd(d.dispatch("ebook_convert", Json{{"input", cache / "x.recipe"}, {"output", cache / "o.epub"}}));
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(testing::exists(marker));
  // The counterpart with the same dispatcher: a real book does start the converter. This shows
  // that the missing marker above meant something, and that a refused request does not keep the
  // turn.
  testing::writeFile(cache / "in.mobi", "m");
  EXPECT_TRUE(
      runToEnd(d.dispatch("ebook_convert", Json{{"input", cache / "in.mobi"}, {"output", cache / "o.epub"}})).ok());
  EXPECT_TRUE(testing::exists(marker));
}

}  // namespace
}  // namespace quorin
