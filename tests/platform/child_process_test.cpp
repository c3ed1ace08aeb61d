// Child processes through the platform layer, with a helper program of the tests' own.
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace platform = ks::platform;

namespace {
std::string helper() {
  // u8string() gives char8_t units in C++20, which do not convert to std::string, so the bytes are
  // copied over.
  const auto text = fs::path(KS_CHILD_HELPER).u8string();
  return std::string(text.begin(), text.end());
}

std::string utf8(const fs::path& p) {
  const auto text = p.u8string();
  return std::string(text.begin(), text.end());
}

// Each argument comes back as it was given: the Windows command line must quote so that the
// child's parser splits it the same way, and UTF-8 must survive the UTF-16 round trip.
TEST(PlatformChildProcess, ArgumentsReachTheChildUnchanged) {
  // A backslash is special to the Windows parser only ahead of a quote, so the list has
  // backslashes at an end, inside, and right before a quote. No argument holds a line feed, since
  // the helper prints one argument a line.
  const std::vector<std::string> args = {"plain",          "with space",      "quote\"inside", "trailing\\",
                                         "back\\\\slash\\\" mix", "tab\there", "Zoë ゲーム フォルダ", "x"};
  // The helper takes "7" as its exit code and does not print it; its output starts with the
  // argument after that.
  std::vector<std::string> argv = {helper(), "args", "7"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto r = platform::run_and_capture(argv);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 7);
  std::string expected;
  for (const auto& a : args) expected += a + "\n";
  EXPECT_EQ(r.out, expected);
}

// A start can fail on a name that is not found, an empty argument list or a path with no file.
// Each is told by the start's own result, not by an exit code.
TEST(PlatformChildProcess, AMissingProgramDoesNotStart) {
  EXPECT_FALSE(platform::run_and_capture({"ks-no-such-program-anywhere"}).started);
  EXPECT_FALSE(platform::run_and_capture({}).started);
  ks::test::TempDir dir;
  EXPECT_FALSE(platform::start_logged_child(dir / "missing.exe", {}, dir / "log.txt", dir.path()).has_value());
}

TEST(PlatformChildProcess, ALoggedChildWritesBothStreamsToItsLogInItsFolder) {
  ks::test::TempDir dir;
  const fs::path folder = dir.path() / fs::path(u8"作業 Zoë");
  fs::create_directories(folder);
  auto child = platform::start_logged_child(fs::path(KS_CHILD_HELPER), {"logged"}, folder / "log.txt", folder);
  ASSERT_TRUE(child.has_value());
  int code = -1;
  // A time of -1 waits without limit. The log is read only after this, as a running child may not
  // have written both lines yet.
  ASSERT_TRUE(platform::wait_child(*child, -1, code));
  EXPECT_EQ(code, 3);
  const std::string log = ks::test::read_log(folder / "log.txt");
  EXPECT_NE(log.find("to standard output\n"), std::string::npos) << log;
  EXPECT_NE(log.find("to standard error\n"), std::string::npos) << log;

  auto where = platform::start_logged_child(fs::path(KS_CHILD_HELPER), {"cwd"}, folder / "cwd.txt", folder);
  ASSERT_TRUE(where.has_value());
  ASSERT_TRUE(platform::wait_child(*where, -1, code));
  const std::string where_text = ks::test::read_text(folder / "cwd.txt");
  // Compares the folders themselves, not their spelling: the child may report the same folder by
  // another path, such as one with a symbolic link resolved.
  EXPECT_TRUE(fs::equivalent(fs::path(std::u8string(where_text.begin(), where_text.end())), folder)) << where_text;
}

TEST(PlatformChildProcess, WaitAnyTellsWhichEndedAndKillEndsTheOther) {
  ks::test::TempDir dir;
  auto waiting = platform::start_logged_child(fs::path(KS_CHILD_HELPER), {"wait"}, dir / "a.txt", dir.path());
  auto quick = platform::start_logged_child(fs::path(KS_CHILD_HELPER), {"args", "0"}, dir / "b.txt", dir.path());
  ASSERT_TRUE(waiting && quick);
  int code = -1;
  // A time of 0 only asks, and this helper mode never ends by itself, so the answer must be false.
  EXPECT_FALSE(platform::wait_child(*waiting, 0, code));
  const platform::ChildHandle both[] = {*waiting, *quick};
  // The result is the index in the array, here 1 for the quick child. Its exit code is still there
  // for wait_child to collect afterwards.
  EXPECT_EQ(platform::wait_any_child(both, -1), 1);
  ASSERT_TRUE(platform::wait_child(*quick, -1, code));
  EXPECT_EQ(code, 0);
  platform::kill_child(*waiting);
  // kill_child also marks the handle as empty by setting its pid to -1.
  EXPECT_EQ(waiting->pid, -1);
}

TEST(PlatformChildProcess, APipedChildReadsEveryByteAndAGoneChildFailsTheWrite) {
  ks::test::TempDir dir;
  auto child = platform::start_piped_child({helper(), "stdin", utf8(dir / "copy.bin")});
  ASSERT_TRUE(child.has_value());
  // 200,000 bytes are more than a pipe usually buffers (64 KiB on Linux), so the write can only
  // complete while the child reads.
  std::string data(200000, '\0');
  // i * 7 alone repeats every 256 bytes. Adding i >> 8 shifts each block by one (byte 0 is 0, byte
  // 256 is 1), so a lost or swapped block shows in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + (i >> 8));
  ASSERT_TRUE(platform::write_child_input(*child, {reinterpret_cast<const u8*>(data.data()), data.size()}));
  // The helper copies until its input ends, so finishing has to close the pipe before it waits for
  // the exit code.
  EXPECT_EQ(platform::finish_piped_child(*child), 0);
  EXPECT_EQ(ks::test::read_text(dir / "copy.bin"), data);

  auto gone = platform::start_piped_child({helper(), "args", "0"});
  ASSERT_TRUE(gone.has_value());
  int code = -1;
  // The child is collected through a copy of its handle. The original is then reset, so that
  // finish_piped_child does not wait for the same child again.
  platform::ChildHandle copy = gone->child;
  ASSERT_TRUE(platform::wait_child(copy, -1, code));
  gone->child = platform::ChildHandle{};
  bool failed = false;
  // The pipe's buffer may take some data before the missing reader is noticed, hence the repeated
  // writes. On POSIX such a write raises SIGPIPE, which by default would end the test program, so
  // write_child_input must turn it into a false result.
  for (int i = 0; i < 64 && !failed; ++i) failed = !platform::write_child_input(*gone, {reinterpret_cast<const u8*>(data.data()), data.size()});
  EXPECT_TRUE(failed);
  platform::finish_piped_child(*gone);
}

// What collect() gathers from one child: the end that collect_child returns, and what its two
// callbacks were told on the way.
struct Captured {
  platform::CollectedChild end;
  std::string out, err;
  bool timed_out_seen = false;
};

Captured collect(platform::CapturedChild& child, int timeout_ms) {
  Captured c;
  // Stream 1 is standard output and any other number goes to err. The pieces are appended as they
  // come, so a line split over two of them is joined again.
  c.end = platform::collect_child(
      child, timeout_ms, [&](int stream, std::string_view text) { (stream == 1 ? c.out : c.err).append(text); },
      [&] { c.timed_out_seen = true; });
  return c;
}

// Windows ends a text stream's lines with CR LF.
std::string without_cr(std::string s) {
  std::erase(s, '\r');
  return s;
}

// An empty value removes the variable on Windows, while setenv keeps it, set to an empty string.
void set_env(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

// The variables a program of the system needs to start at all.
std::vector<std::pair<std::string, std::string>> system_env() {
  // Names that are not set here are left out, so on Linux the list is usually PATH alone.
  std::vector<std::pair<std::string, std::string>> env;
  for (const char* name : {"PATH", "SystemRoot", "windir"})
    if (auto v = platform::get_env(name)) env.emplace_back(name, *v);
  return env;
}

TEST(PlatformChildProcess, ACapturedChildGetsTheGivenEnvironmentFolderAndStreams) {
  ks::test::TempDir dir;
  const fs::path folder = dir.path() / fs::path(u8"作業 Zoë");
  fs::create_directories(folder);
  // Set in this process but not in the list given to the child, so "(unset)" below shows that the
  // list replaces the parent's environment instead of adding to it.
  set_env("KS_CHILD_PARENT_ONLY", "1");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out, err;
    int code;
  } const cases[] = {
      {"a variable given", {"env", "KS_CHILD_GIVEN"}, "Zoë ゲーム", "", 0},
      {"a variable of the parent's only", {"env", "KS_CHILD_PARENT_ONLY"}, "(unset)", "", 0},
      {"both streams", {"logged"}, "to standard output\n", "to standard error\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::CapturedStart start{fs::path(KS_CHILD_HELPER), c.args, folder, system_env()};
    // env is an optional; it can be dereferenced because system_env() has just filled it.
    start.env->emplace_back("KS_CHILD_GIVEN", "Zoë ゲーム");
    std::string error;
    auto child = platform::start_captured_child(start, error);
    ASSERT_TRUE(child.has_value()) << error;
    EXPECT_EQ(child->start_retries, 0);
    const Captured r = collect(*child, -1);
    EXPECT_FALSE(r.end.timed_out);
    EXPECT_FALSE(r.timed_out_seen);
    EXPECT_EQ(r.end.exit_code, c.code);
    EXPECT_EQ(without_cr(r.out), c.out);
    EXPECT_EQ(without_cr(r.err), c.err);
  }
  set_env("KS_CHILD_PARENT_ONLY", "");

  platform::CapturedStart where{fs::path(KS_CHILD_HELPER), {"cwd"}, folder, std::nullopt};
  std::string error;
  auto child = platform::start_captured_child(where, error);
  ASSERT_TRUE(child.has_value()) << error;
  const Captured r = collect(*child, -1);
  // The helper writes the path without a line end, so the output is used as it is.
  EXPECT_TRUE(fs::equivalent(fs::path(std::u8string(r.out.begin(), r.out.end())), folder)) << r.out;
}

// A file the C library opened is inheritable on both systems; the child must not hold it (on
// Windows it could then not be replaced while the child runs).
TEST(PlatformChildProcess, ACapturedChildHoldsNoFileOfTheParent) {
  ks::test::TempDir dir;
  const fs::path file = dir / "held-by-parent.txt";
  std::FILE* f = std::fopen(utf8(file).c_str(), "w");
  ASSERT_NE(f, nullptr);
#ifdef _WIN32
  // The handle behind the C library's descriptor, in decimal, as the helper parses it. The helper
  // also compares the file's name, because the same number may stand for something else in the
  // child.
  const std::string number = std::to_string(static_cast<unsigned long long>(_get_osfhandle(_fileno(f))));
#else
  const std::string number = std::to_string(fileno(f));
#endif
  platform::CapturedStart start{fs::path(KS_CHILD_HELPER), {"holds", number, "held-by-parent.txt"}, {}, std::nullopt};
  std::string error;
  auto child = platform::start_captured_child(start, error);
  ASSERT_TRUE(child.has_value()) << error;
  const Captured r = collect(*child, -1);
  // The file stays open until the child has ended, so that its number is valid here while the
  // child looks.
  std::fclose(f);
  EXPECT_EQ(r.out, "not held");
  EXPECT_EQ(r.end.exit_code, 0);
}

// The time-out counts from the child's last piece of output: a child that writes as it goes
// runs longer than that time, one that falls silent is ended.
TEST(PlatformChildProcess, ACapturedChildThatKeepsWritingOutlastsItsQuietTime) {
  // Up to 250 ticks, 20 ms apart: the 5 seconds exceed the 2-second limit used below, but no
  // silence comes near it.
  platform::CapturedStart start{fs::path(KS_CHILD_HELPER), {"ticks", "5000"}, {}, std::nullopt};
  std::string error;
  auto child = platform::start_captured_child(start, error);
  ASSERT_TRUE(child.has_value()) << error;
  const Captured r = collect(*child, 2000);
  EXPECT_FALSE(r.end.timed_out);
  EXPECT_FALSE(r.timed_out_seen);
  EXPECT_EQ(r.end.exit_code, 0);
  // Even ticks go to standard output and odd ones to standard error, so one line from each shows
  // that both were read.
  EXPECT_NE(without_cr(r.out).find("tick 0\n"), std::string::npos) << r.out;
  EXPECT_NE(without_cr(r.err).find("tick 1\n"), std::string::npos) << r.err;
}

TEST(PlatformChildProcess, ACapturedChildThatOutlastsItsTimeIsEnded) {
  platform::CapturedStart start{fs::path(KS_CHILD_HELPER), {"wait"}, {}, std::nullopt};
  std::string error;
  auto child = platform::start_captured_child(start, error);
  ASSERT_TRUE(child.has_value()) << error;
  // Copied before the child is ended, so that the check below does not depend on what the handle
  // holds afterwards.
  const int pid = child->child.pid;
  // This helper mode writes nothing, so no output renews the 50 ms.
  const Captured r = collect(*child, 50);
  EXPECT_TRUE(r.end.timed_out);
  EXPECT_TRUE(r.timed_out_seen) << "the time-out's step runs before the end";
  EXPECT_NE(r.end.exit_code, 0);
  EXPECT_EQ(platform::process_start_time(pid), 0u) << "the child no longer runs";

  platform::CapturedStart missing{fs::path(KS_CHILD_HELPER).parent_path() / "ks-no-such-program", {}, {}, std::nullopt};
  EXPECT_FALSE(platform::start_captured_child(missing, error).has_value());
  EXPECT_FALSE(error.empty());
}

#ifndef _WIN32
// A child that ends while another process traces it (a debugger, a sanitizer's leak check) is
// a zombie its parent cannot collect until the tracer lets go, though its descriptor already
// tells of its end: the wait goes on until then, and that is no time-out.
TEST(PlatformChildProcess, AChildThatEndsWhileTracedIsCollectedOnceTheTracerLetsGo) {
  ks::test::TempDir dir;
  auto child = platform::start_logged_child(fs::path(KS_CHILD_HELPER), {"wait"}, dir / "log.txt", dir.path());
  ASSERT_TRUE(child.has_value());
  // The first pipe brings the tracer's answer, y or n. Nothing is written to the second: closing
  // its write end is the signal that lets the tracer go.
  int attached[2], release[2];
  ASSERT_EQ(pipe(attached), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t tracer = fork();
  ASSERT_GE(tracer, 0);
  if (tracer == 0) {
    close(attached[0]);
    // With its own copy of the write end open, the tracer's read below would never see the end of
    // the pipe.
    close(release[1]);
    // PTRACE_SEIZE attaches without stopping the child. Some systems refuse it for a process that
    // is not the caller's descendant, and the test is then skipped.
    const char ok = ptrace(PTRACE_SEIZE, child->pid, nullptr, nullptr) == 0 ? 'y' : 'n';
    (void)!write(attached[1], &ok, 1);
    char go = 0;
    (void)!read(release[0], &go, 1);
    _exit(0);  // its end detaches the tracee
  }
  // Leaves the tracer as the only writer, so the read below fails instead of hanging if the tracer
  // dies without an answer.
  close(attached[1]);
  close(release[0]);
  char ok = 0;
  ASSERT_EQ(read(attached[0], &ok, 1), 1);
  close(attached[0]);
  if (ok != 'y') {
    // The pipe is closed before the wait, since the tracer ends only once its read returns.
    close(release[1]);
    waitpid(tracer, nullptr, 0);
    platform::kill_child(*child);
    GTEST_SKIP() << "this system lets no process trace another";
  }
  ::kill(child->pid, SIGKILL);
  // Starts at 0 so that the non-zero check below also shows that wait_child stored a code.
  int code = 0;
  // While traced, its end can be seen but not collected.
  pollfd p{child->pidfd, POLLIN, 0};
  // Without a pidfd there is nothing to poll, and the check passes. Otherwise poll blocks until
  // the descriptor reports the child's end.
  const bool told = child->pidfd < 0 || poll(&p, 1, -1) == 1;
  EXPECT_TRUE(told);
  // Another thread lets the tracer go, as this one is blocked in wait_child. The 200 ms give that
  // wait time to meet the child that cannot be collected yet.
  std::thread letGo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    close(release[1]);
  });
  // The limit is ten minutes against a release after 200 ms, so false would mean that the delay
  // was taken for a time-out.
  EXPECT_TRUE(platform::wait_child(*child, 600'000, code)) << "a traced child's end is no time-out";
  EXPECT_NE(code, 0);
  letGo.join();
  waitpid(tracer, nullptr, 0);
}
#endif

TEST(PlatformChildProcess, FreeMemoryIsReported) { EXPECT_GT(platform::available_physical_memory(), 0u); }
}  // namespace
