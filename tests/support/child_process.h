// Runs a built program as a child process with a chosen environment, working folder and
// HOME, and collects its exit status, standard output and standard error.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ks::test {
struct ChildOptions {
  std::vector<std::string> args;
  std::filesystem::path cwd;
  // Variables set for the child. The child starts from a minimal environment (PATH, the
  // sanitizers' options, and HOME/XDG folders pointing into `home` when given), never the
  // test's own. Under ThreadSanitizer a report of the child fails the calling test.
  std::map<std::string, std::string> env;
  std::optional<std::filesystem::path> home;
  // Variables copied from the test's own environment when present (DISPLAY, ...).
  std::vector<std::string> inherit;
  // The child is ended, after its stacks are printed, once it has written nothing on either
  // stream for this long, however long it has run: a slow machine's run goes on while it makes
  // progress, a hung one fails. The test program's own time-out bounds the whole run.
  int timeout_seconds = 60;
  // When standard error first contains this text, the child is sent `signal_to_send`
  // (SIGTERM closes a window the way the user would).
  std::string signal_when_err_contains;
  int signal_to_send = 15;
  // When standard error first contains the text, the function runs with the child's process
  // id (once per entry, in the order the texts appear); the child keeps running meanwhile
  // unless the function stops it.
  std::vector<std::pair<std::string, std::function<void(int)>>> on_err;
  // The same for standard output.
  std::vector<std::pair<std::string, std::function<void(int)>>> on_out;
};

struct ChildResult {
  int exit_code = -1;   // -1 when killed by a signal or timed out
  int signal = 0;
  bool timed_out = false;  // ended for writing nothing for timeout_seconds
  std::string out;
  std::string err;
};

// Windows programs end their lines with CR LF; out and err come back with LF alone, so the
// same expectations hold on both systems.
ChildResult run_child(const std::filesystem::path& program, const ChildOptions& options);

// For the on_err and on_out functions, while run_child has not collected the child: whether
// it has ended, and ending it at once (as a kill or a power cut would).
bool child_has_ended(int pid);
void kill_child(int pid);

// The running test program's own file, to run parts of it as children.
std::filesystem::path self_executable();

// A run of kestrel on the bundled sample title from `dir`: its own HOME and runtime folder
// there, the display passed on, lavapipe as the driver and no message boxes.
ChildOptions sample_run(const std::filesystem::path& dir, const std::filesystem::path& sample);
}  // namespace ks::test
