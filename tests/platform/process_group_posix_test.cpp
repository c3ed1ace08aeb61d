// A killed runtime's build children on an ordinary desktop: the direct child ends with the
// runtime (its parent-death signal) and is reaped at once by the process that inherits it,
// while what the child started (a compiler under a driver or a wrapper) runs on in its group.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace platform = ks::platform;

namespace {
int read_pid(const fs::path& file) {
  std::ifstream in(file);
  int pid = 0;
  in >> pid;
  return pid;
}

bool runs(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Polls until done() holds or about 30 s pass.
template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The steps run in a child of the test that stands for the desktop: it takes in orphans and
// reaps every child the moment it ends. Its exit status says which step failed.
int desktop(const fs::path& dir) {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 10;
  const fs::path record = dir / "record", grandchild = dir / "compiler.pid";
  // The runtime: starts the wrapper as the build does, records it and waits to be killed.
  const pid_t runtime = fork();
  if (runtime == 0) {
    const auto child = platform::start_logged_child(
        "/bin/sh", {"-c", "sleep 300 & echo $! > '" + grandchild.string() + "'; wait"}, dir / "build.log", dir);
    if (!child) _exit(1);
    {
      std::ofstream out(record);
      out << child->pid << " " << platform::process_start_time(child->pid) << "\n";
    }
    pause();
    _exit(0);
  }
  if (runtime < 0) return 11;
  if (!eventually([&] { return read_pid(record) > 0 && read_pid(grandchild) > 0; })) return 12;
  int wrapper = 0;
  unsigned long long start = 0;
  std::ifstream(record) >> wrapper >> start;
  const int compiler = read_pid(grandchild);
  kill(runtime, SIGKILL);
  // Reap at once whatever ends: the runtime, then the wrapper it left.
  const auto reaped = [](pid_t pid) {
    return eventually([&] {
      int status;
      return waitpid(pid, &status, WNOHANG) == pid;
    });
  };
  if (!reaped(runtime)) return 13;
  if (!reaped(wrapper)) return 14;
  if (!runs(compiler)) return 15;  // the orphan this is about
  // The next build: the recorded group ends, its leader long gone.
  const bool ended = platform::end_process_group(wrapper, start, 10000);
  const bool still_runs = runs(compiler);
  if (still_runs) kill(compiler, SIGKILL);
  int status;
  waitpid(compiler, &status, 0);
  if (!ended) return 16;
  if (still_runs) return 17;
  return 0;
}

TEST(PlatformProcessGroup, TheGroupOfAChildIsEndedAfterItsLeaderWasReaped) {
  ks::test::TempDir dir;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(desktop(dir.path()));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "step that failed (see the test's desktop function)";
  // Should the test fail, nothing it started keeps running.
  if (const int compiler = read_pid(dir / "compiler.pid"); compiler > 0) kill(compiler, SIGKILL);
}

// A group id that a new process took after the recorded group was gone is left alone.
TEST(PlatformProcessGroup, AnIdThatNamesANewProcessIsLeftAlone) {
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    setpgid(0, 0);
    pause();
    _exit(0);
  }
  setpgid(other, other);
  const auto real = platform::process_start_time(other);
  ASSERT_NE(real, 0u);
  EXPECT_TRUE(platform::end_process_group(other, real + 1, 1000));
  EXPECT_TRUE(runs(other));
  kill(other, SIGKILL);
  int status;
  waitpid(other, &status, 0);
}
}  // namespace
