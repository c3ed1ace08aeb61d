// The crash probe runs one fault per child: each fatal case ends with code 1 and the report,
// a caught exception gets none; the watch and the watchdog run in the same probe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

#include <regex>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {
using ::testing::HasSubstr;
using ::testing::Not;

ks::test::ChildResult probe(const std::string& what, std::map<std::string, std::string> env = {},
                            const std::string& end_when = {}, const std::vector<std::string>& more = {},
                            const char* program = KS_CRASH_PROBE) {
  static ks::test::TempDir dir;
  ks::test::ChildOptions o;
  o.args = {what};
  o.args.insert(o.args.end(), more.begin(), more.end());
  o.cwd = dir.path();
  o.env = std::move(env);
  o.env["KS_NO_MSGBOX"] = "1";
  o.timeout_seconds = 60;
  o.signal_when_err_contains = end_when;
  return ks::test::run_child(program, o);
}

// The report's "host stack names:" lines.
std::string stack_names(const std::string& err) {
  const size_t begin = err.find("\nhost stack names:");
  if (begin == std::string::npos) return {};
  size_t end = begin + 1;
  while ((end = err.find('\n', end + 1)) != std::string::npos && err.compare(end + 1, 2, "  ") == 0) {
  }
  return err.substr(begin + 1, end == std::string::npos ? std::string::npos : end - begin - 1);
}

struct FaultCase {
  const char* what;
  const char* first_line;  // a regular expression for the report's first line
};

TEST(CrashReport, EachFatalFaultEndsWithOneReport) {
  const FaultCase cases[] = {
      {"guest_write", R"(E host exception C0000005 at 0x[0-9a-f]+, guest write of unmapped address 00000010)"},
      {"host_read", R"(E host exception C0000005 at 0x[0-9a-f]+, read of host address 40)"},
      {"ud2", R"(E host exception C000001D at 0x[0-9a-f]+)"},
      {"divide", R"(E host exception C0000094 at 0x[0-9a-f]+)"},
      {"fiber_overflow", R"(E host exception C00000FD at 0x[0-9a-f]+)"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = probe(c.what);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    // The first line is followed at once by the host stack line.
    const std::regex report(std::string(R"(\] )") + c.first_line +
                            R"(\nhost stack \(exe\+offset\):( [0-9A-F]+)+\nfault rip exe\+[0-9A-F]+\n)");
    EXPECT_TRUE(std::regex_search(r.err, report)) << r.err;
    EXPECT_THAT(r.err, HasSubstr("guest threads:\n"));
    EXPECT_THAT(r.err, HasSubstr("E [fatal] host exception"));
  }
}

// The project's own functions are named beside their offsets: the faulting one first, then
// the handler's frames and the probe's below it.
TEST(CrashReport, NamesTheFaultingFunctionAndTheStacksOwnFunctions) {
  const auto r = probe("divide");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(\nhost stack names:\n  rip exe\+[0-9A-F]+ [^\n]*divide)"))) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(\n      exe\+[0-9A-F]+ [^\n]*crash_handler)"))) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(\n      exe\+[0-9A-F]+ main\b)"))) << r.err;
}

// Names come from the symbol table: the probe without its debug information names the same
// functions at the same offsets as the probe as built, and neither reads a source line.
TEST(CrashReport, NamesFramesFromTheSymbolTableAsWithoutDebugInformation) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names a shipped program's frames from its PDB (windows.CrashReport tests)";
#else
  const auto built = probe("divide");
  const auto stripped = probe("divide", {}, {}, {}, KS_CRASH_PROBE_STRIPPED);
  EXPECT_EQ(built.exit_code, 1) << built.err;
  EXPECT_EQ(stripped.exit_code, 1) << stripped.err;
  const std::string names = stack_names(built.err);
  EXPECT_TRUE(std::regex_search(names, std::regex(R"(\n  rip exe\+[0-9A-F]+ [^\n]*divide)"))) << built.err;
  EXPECT_TRUE(std::regex_search(names, std::regex(R"(\n      exe\+[0-9A-F]+ ks::debug::crash_handler\()"))) << names;
  EXPECT_THAT(names, Not(HasSubstr(".cpp:"))) << names;
  EXPECT_EQ(names, stack_names(stripped.err));
#endif
}

// On Windows an abort or an exception that escaped goes through the crash path: what ended the
// program, its stack with names, the guest threads and the fatal line, with abort's status.
TEST(CrashReport, AnAbortOrAnEscapedExceptionSaysWhatEndedTheProgram) {
#ifndef _WIN32
  GTEST_SKIP() << "Linux keeps the signal's own end (death tests and the sanitizers expect it)";
#else
  const FaultCase cases[] = {
      {"abort", "E host abort: abort() was called"},
      {"terminate", "E host abort: std::terminate: an exception escaped: std::runtime_error: escaped on purpose"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = probe(c.what);
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_THAT(r.err, HasSubstr(std::string("] ") + c.first_line + "\nhost stack (exe+offset): ")) << r.err;
    EXPECT_THAT(r.err, HasSubstr("guest threads:\n"));
    EXPECT_THAT(r.err, HasSubstr("E [fatal] host abort: "));
    const char* function = std::string(c.what) == "abort" ? "abort_on_purpose" : "escape_on_purpose";
    EXPECT_THAT(stack_names(r.err), HasSubstr(function)) << r.err;
  }
#endif
}

// A fault in a library loaded at run time (a mod's plug-in) is named by that library and its
// own offset, with the library's function; the probe's frames below keep the executable's.
TEST(CrashReport, AFaultInALibraryNamesTheLibraryAndItsFunction) {
  const auto r = probe("library_fault", {}, {}, {KS_CRASH_PROBE_LIBRARY});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("E host exception C0000005 at ")) << r.err;
  EXPECT_TRUE(std::regex_search(
      r.err, std::regex(R"(\nhost stack names:\n  rip crash_probe_library\.(so|dll)\+[0-9A-F]+ [^\n]*crash_probe_library_fault)")))
      << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(\n      exe\+[0-9A-F]+ main\b)"))) << r.err;
}

// The report is put together without allocating: a fault while every allocation would block
// (an allocator lock the faulting thread holds) still ends with the whole report.
TEST(CrashReport, AFaultWhileTheAllocatorIsStuckIsStillReported) {
  const auto r = probe("stuck_allocator");
  EXPECT_FALSE(r.timed_out) << r.err;
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("E host exception C0000005 at "));
  EXPECT_THAT(r.err, HasSubstr("guest threads:\n"));
  EXPECT_THAT(r.err, HasSubstr("E [fatal] host exception"));
}

// The crash path never waits long for a lock another thread holds, and two faults give one
// report.
TEST(CrashReport, ABusySchedulerOrASecondFaultStillEndsWithOneReport) {
  for (const char* what : {"scheduler_busy", "two_faults"}) {
    SCOPED_TRACE(what);
    const auto r = probe(what);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    size_t reports = 0;
    for (size_t at = r.err.find("E [fatal] host exception"); at != std::string::npos;
         at = r.err.find("E [fatal] host exception", at + 1))
      ++reports;
    EXPECT_EQ(reports, 1u) << r.err;
    if (std::string(what) == "scheduler_busy")
      EXPECT_THAT(r.err, HasSubstr("guest threads: (scheduler busy; not listed)\n"));
  }
}

// A tool whose thread cannot start is left out with a warning; a watchdog that cannot start
// ends the run, since a run relying on it would never end.
TEST(CrashTools, AToolThreadThatCannotStartIsLeftOutButAWatchdogIsFatal) {
  const auto tool = probe("no_threads", {{"KS_MEMSCAN", "10:1,2,3:4"}});
  if (tool.exit_code == 77) GTEST_SKIP() << "the probe cannot limit its address space under AddressSanitizer";
  if (tool.exit_code == 78) GTEST_SKIP() << "the probe cannot limit its address space on Windows (Wine has no such limit)";
  EXPECT_EQ(tool.exit_code, 0) << tool.err;
  EXPECT_THAT(tool.out, HasSubstr("went on"));
  EXPECT_THAT(tool.err, HasSubstr("W Cannot start the memory scan: "));
  const auto watchdog = probe("no_threads", {{"KS_TIMEOUT", "30"}});
  EXPECT_EQ(watchdog.exit_code, 1) << watchdog.err;
  EXPECT_THAT(watchdog.err, HasSubstr("E [fatal] Cannot start the watchdog: "));
  EXPECT_THAT(watchdog.out, Not(HasSubstr("went on")));
}

// kill -SEGV from another process carries no address: the report names the sender.
TEST(CrashReport, AFaultSignalSentByAnotherProcessNamesIt) {
#ifdef _WIN32
  GTEST_SKIP() << "a fault signal sent by another process is a POSIX form; Windows and Wine have none";
#else
  ks::test::TempDir dir;
  ks::test::ChildOptions o;
  o.args = {"wait_for_signal"};
  o.cwd = dir.path();
  o.env["KS_NO_MSGBOX"] = "1";
  o.timeout_seconds = 60;
  o.on_err = {{"waiting for a signal", [](int pid) { kill(pid, SIGSEGV); }}};
  const auto r = ks::test::run_child(KS_CRASH_PROBE, o);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("E host exception C0000005 at "));
  EXPECT_THAT(r.err, HasSubstr(", signal 11 sent by process " + std::to_string(getpid()) + "\n")) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("of host address")));
#endif
}

TEST(CrashReport, CaughtExceptionGetsNoReport) {
  const auto r = probe("caught");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("caught: thrown on purpose"));
  EXPECT_THAT(r.err, Not(HasSubstr("host exception")));
}

TEST(CrashWatch, WritesIntoTheWordAreReportedWithTheirValues) {
  const auto r = probe("watch", {{"KS_WATCH", "10000100"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("watch: armed on 10000100 (currently 00000000)"));
  EXPECT_THAT(r.err, HasSubstr("watch: write to 10000100 (was 00000000) in guest function 00000000 by \"?\"\n"));
  EXPECT_THAT(r.err, HasSubstr("watch: write to 10000100 (was 44332211)"));
  EXPECT_THAT(r.err, HasSubstr("watch: 10000100 = 44332211"));
  // One value line: the second write stored the same value, the read changed nothing.
  EXPECT_EQ(r.err.find("= 44332211"), r.err.rfind("= 44332211")) << r.err;
}

TEST(CrashWatch, AddressOutsideGuestMemoryIsRefused) {
  // The probe idles until the refusal shows, then is ended.
  const auto r = probe("idle", {{"KS_WATCH", "*1000+8"}}, "; no watch");
  EXPECT_THAT(r.err, HasSubstr("watch: pointer address 00001000 lies outside guest memory; no watch"));
  EXPECT_THAT(r.err, Not(HasSubstr("armed")));
}

TEST(CrashWatchdog, EndsTheRunWithCodeTwo) {
  for (const char* value : {"0", "-3", "abc"}) {
    SCOPED_TRACE(value);
    const auto r = probe("idle", {{"KS_TIMEOUT", value}});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    const std::string seconds = std::string(value) == "-3" ? "-3" : "0";
    EXPECT_THAT(r.err, HasSubstr("watchdog: " + seconds + " s elapsed\nGPU: flips requested 0, frames 0, draw calls 0\n"
                                 "guest threads:\n"));
  }
}
}  // namespace
