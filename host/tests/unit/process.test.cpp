// The bounded process runner against small shell scripts: streams and their bounds,
// line callbacks, time limit, cancellation, address-space limit, process group and
// descriptors.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <thread>

#include "app/process.h"
#include "test_support.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::writeScript;

// These tests start real shell scripts through runProcess and check how each run ended, what it
// printed and how long it took. The fixture writes each script into a temporary directory that
// lives as long as one test, and the test passes the returned path to the runner with its options.
// Elapsed-time checks use generous ceilings, set well below the time a run would take if the
// behaviour under test were missing.
struct ProcessFixture : ::testing::Test {
  TempDir dir;
  std::string script(const std::string& body) {
    // Numbering gives each call its own file, so a second script in one test (s2.sh) does not
    // overwrite the first (s1.sh).
    const std::string path = dir / ("s" + std::to_string(++count) + ".sh");
    writeScript(path, body);
    return path;
  }
  int count = 0;
};

// Waits (bounded) until no process has the pid; a killed process reparented to init
// disappears once reaped.
bool gone(pid_t pid) {
  // 100 probes 50 ms apart give about five seconds before the process counts as surviving.
  for (int i = 0; i < 100; ++i) {
    // Signal 0 delivers nothing and only tests for existence. ESRCH is required because EPERM
    // would mean the process is still there, and an unreaped zombie still counts as existing.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST_F(ProcessFixture, KeepsTheLastBytesOfEachStreamWhileDrainingBoth) {
  // Three megabytes on standard error first: a runner that read one stream after the
  // other would stall; one that kept everything would hold it all.
  ProcessOptions options;
  options.out = StreamBound::keepLast(65536);
  options.err = StreamBound::keepLast(1000);
  const auto run = runProcess(script("head -c 3000000 /dev/zero | tr '\\0' e >&2; printf E >&2;"
                                     "head -c 2000000 /dev/zero | tr '\\0' o; printf O; exit 3"),
                              {}, options);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->end, ProcessRun::End::Exited);
  EXPECT_EQ(run->status.code, 3);
  EXPECT_EQ(run->out, std::string(65535, 'o') + "O");
  // The script writes 3000000 'e' and then one 'E', so the last 1000 bytes are 999 'e' and the
  // 'E', and 2999001 bytes are dropped.
  EXPECT_EQ(run->err, std::string(999, 'e') + "E");
  EXPECT_EQ(run->outDropped, 2000001u - 65536u);
  EXPECT_EQ(run->errDropped, 3000001u - 1000u);
}

TEST_F(ProcessFixture, AFailBoundStopsTheProgramAtItsLimit) {
  ProcessOptions options;
  options.out = StreamBound::failAbove(100000);
  options.timeLimit = 60s;
  const auto started = std::chrono::steady_clock::now();
  // With exec, cat replaces the shell, so the signalled status checked below is that of the
  // endless writer itself.
  const auto run = runProcess(script("exec cat /dev/zero"), {}, options);
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->end, ProcessRun::End::OutputTooLarge);
  EXPECT_EQ(run->out.size(), 100000u);
  EXPECT_TRUE(run->status.signaled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST_F(ProcessFixture, OutputLinesReachTheCallbackInOrder) {
  std::vector<std::string> lines;
  ProcessOptions options;
  options.onOutputLine = [&](const std::string& line) { lines.push_back(line); };
  const auto run = runProcess(script("printf 'uno\\n\\ndos\\n'; echo err >&2; printf 'tres sin fin'"), {}, options);
  ASSERT_TRUE(run.ok());
  // Newlines are stripped, the blank line arrives as an empty string, and the unterminated tail is
  // still delivered. Standard error stays out of the callback.
  EXPECT_EQ(lines, (std::vector<std::string>{"uno", "", "dos", "tres sin fin"}));
  EXPECT_EQ(run->out, "uno\n\ndos\ntres sin fin");
  EXPECT_EQ(run->err, "err\n");
}

TEST_F(ProcessFixture, TimeLimitAndCancellationKillTheWholeGroup) {
  const std::string pidFile = dir / "child.pid";
  // The shell records the background child's pid and then waits, so both are alive when the run is
  // stopped. Killing only the shell would leave the sleep running.
  const std::string body = "sleep 1000 & echo $! > '" + pidFile + "'; wait";
  struct Case {
    const char* name;
    bool cancel;
  } cases[] = {{"time limit", false}, {"cancellation", true}};
  for (const auto& c : cases) {
    Cancellation cancel;
    ProcessOptions options;
    options.cancel = &cancel;
    // The cancelled case gets a limit far beyond the 500 ms cancellation, so the two causes cannot
    // be confused.
    options.timeLimit = c.cancel ? 120s : 500ms;
    std::thread canceller;
    if (c.cancel) canceller = std::thread([&] {
        std::this_thread::sleep_for(500ms);
        cancel.cancel();
      });
    const auto started = std::chrono::steady_clock::now();
    const auto run = runProcess(script(body), {}, options);
    // Joined before any ASSERT, which returns early: destroying a joinable std::thread terminates
    // the program.
    if (canceller.joinable()) canceller.join();
    ASSERT_TRUE(run.ok()) << c.name;
    EXPECT_EQ(run->end, c.cancel ? ProcessRun::End::Cancelled : ProcessRun::End::TimedOut) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << c.name;
    const pid_t child = std::stoi(testing::readFile(pidFile));
    EXPECT_TRUE(gone(child)) << c.name << ": the sleeping child survived";
  }
}

TEST_F(ProcessFixture, AChildLeftHoldingTheStreamsDoesNotKeepTheRunGoing) {
  const auto started = std::chrono::steady_clock::now();
  // The background sleep inherits both output streams, so waiting for end of file would take 300
  // seconds although the shell exits at once.
  const auto run = runProcess(script("sleep 300 & echo fin"), {});
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->end, ProcessRun::End::Exited);
  EXPECT_EQ(run->out, "fin\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

TEST_F(ProcessFixture, AddressSpaceLimitAppliesToTheProgramOnly) {
  // dd allocates its whole block at once: 512 MB cannot fit under a 256 MB limit.
  ProcessOptions options;
  options.addressSpaceLimit = 256u * 1024 * 1024;
  const std::string body = "exec dd if=/dev/zero of=/dev/null bs=512M count=1";
  const auto limited = runProcess(script(body), {}, options);
  ASSERT_TRUE(limited.ok());
  EXPECT_FALSE(limited->status.success()) << limited->err;
  // The same script without a limit must succeed, which ties the first failure to the limit. A
  // limit left on the test process would be inherited here and fail this run too.
  const auto free = runProcess(script(body), {});
  ASSERT_TRUE(free.ok());
  EXPECT_TRUE(free->status.success()) << free->err;
}

TEST_F(ProcessFixture, OwnGroupNoInheritedDescriptorsAndArgumentsAsGiven) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);  // deliberately without close-on-exec
  // Field 5 of the stat file is the process group, equal to the pid for a group leader. At end of
  // input read fails, so no stdin line is printed.
  const std::string body = "[ \"$(cut -d' ' -f5 /proc/$$/stat)\" = \"$$\" ] && echo leader;"
                           "[ -e /proc/$$/fd/" + std::to_string(fds[1]) + " ] && echo leaked;"
                           "read x && echo stdin:$x; printf '%s|' \"$@\"";
  // A space, shell metacharacters and an empty string would each change if the arguments passed
  // through a shell. The empty one shows as the final bare '|'.
  const auto run = runProcess(script(body), {"a b", "ñ;$HOME", ""});
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->out, "leader\na b|ñ;$HOME||");
}

TEST_F(ProcessFixture, StartFailuresAreTheSystemsReason) {
  struct Case {
    std::string program;
    std::string error;
  } cases[] = {
      {dir / "missing", "No such file or directory (os error 2)"},
      {dir.path(), "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    // A program that cannot be executed yields an error result, not a run with an exit code.
    // Executing a directory gives "Permission denied".
    const auto run = runProcess(c.program, {});
    ASSERT_FALSE(run.ok()) << c.program;
    EXPECT_EQ(run.error(), c.error);
  }
}

}  // namespace
}  // namespace quorin
