// Running another program with an argument vector (never through a shell) and collecting
// its standard output.
#pragma once
#include <string>
#include <vector>

namespace ks::platform {
struct CapturedRun {
  bool started = false;  // false when the program could not be found or started
  int exit_code = -1;    // -1 when it ended by a signal
  std::string out;
};

// Searches PATH for argv[0]; standard input is empty, standard error is discarded.
CapturedRun run_and_capture(const std::vector<std::string>& argv);
}  // namespace ks::platform

#include <filesystem>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "base/types.h"

namespace ks::platform {
// A started child process; the runtime is its only parent.
struct ChildHandle {
  int pid = -1;
  int pidfd = -1;  // -1 when the system has no process descriptors
#ifdef _WIN32
  void* process = nullptr;  // the process HANDLE
#endif
};

// Starts `program` with `args` (an argument vector; no shell is involved) in `cwd`, with
// standard output and error both written to `log` (created or truncated), standard input
// from the null device, and at a lower priority than the runtime. The child leads a process
// group of its own and is ended when the thread that started it ends, however the runtime
// ends, so it never outlives the runtime. Nothing when the log cannot be created or the
// program not run.
std::optional<ChildHandle> start_logged_child(const std::filesystem::path& program,
                                              const std::vector<std::string>& args,
                                              const std::filesystem::path& log,
                                              const std::filesystem::path& cwd);
// Waits up to timeout_ms (-1: without limit) for the child to end. On its end the handle is
// released and `exit_code` receives its status (a signal's end gives minus the signal).
bool wait_child(ChildHandle& child, int timeout_ms, int& exit_code);
// Waits up to timeout_ms for any of the children; the index of one that ended, or -1.
int wait_any_child(std::span<const ChildHandle> children, int timeout_ms);
// Ends the child and its process group at once and waits for it; the handle is released.
void kill_child(ChildHandle& child);

// When a process started; with its id it names one process across runs. 0 when none runs.
u64 process_start_time(int pid);
// Ends the process group `pgid` that a child of an earlier run led (its id is the child's,
// `start_time` the child's start): also when the leader itself is gone and only what it
// started is left, never when the id now names a new process. Waits up to timeout_ms until
// no process of the group runs. False on a time-out.
bool end_process_group(int pgid, u64 start_time, int timeout_ms);

// Starts a program found on PATH with an argument vector, its standard streams on the null
// device, and does not wait for it. False when it could not be started. `ended`, when given,
// receives its exit status (as wait_child gives it) on a thread of its own once it ends.
bool start_detached(const std::vector<std::string>& args, std::function<void(int exit_code)> ended = {});

// Free physical memory in bytes.
u64 available_physical_memory();
}  // namespace ks::platform

namespace ks::platform {
// A child whose standard input is the write end of a pipe held by the runtime.
struct PipedChild {
  ChildHandle child;
#ifdef _WIN32
  std::intptr_t input = -1;  // the pipe HANDLE
#else
  int input = -1;
#endif
};

// Starts argv[0] (searched in PATH) with an argument vector, no shell involved; its standard
// input reads the pipe, its output and error are the runtime's. Nothing when it cannot start.
std::optional<PipedChild> start_piped_child(const std::vector<std::string>& argv);
// Writes all of `data`; false once the child has closed its input or gone (no SIGPIPE).
bool write_child_input(PipedChild& child, std::span<const u8> data);
// Closes the input, waits for the child to end and returns its exit code (-1 when none ran).
int finish_piped_child(PipedChild& child);
}  // namespace ks::platform

#include <functional>
#include <string_view>
#include <utility>

namespace ks::platform {
// A child whose standard output and error the runtime reads, each through a pipe of its own.
struct CapturedChild {
  ChildHandle child;
#ifdef _WIN32
  void* out = nullptr;  // the pipes' read ends and the job the child runs in (HANDLEs)
  void* err = nullptr;
  void* job = nullptr;
#else
  int out = -1;
  int err = -1;
#endif
  // Starts made again because the system failed the child inside its own start-up, before any
  // of the child's code ran (Wine under load does, with Windows error 1359).
  int start_retries = 0;
};

struct CapturedStart {
  std::filesystem::path program;  // run as given, not searched for
  std::vector<std::string> args;
  std::filesystem::path cwd;  // empty: this process's
  // The child's whole environment, none of this process's added; none: this process's.
  std::optional<std::vector<std::pair<std::string, std::string>>> env;
};

// Starts the program with standard input from the null device and output and error into the
// pipes; it inherits nothing else. On Windows it runs in a job of its own, which ends with the
// child whatever it started (a process may leave the job, as a restart does), and a start the
// system failed inside its own start-up is made again, up to twice. Nothing, with the system's
// reason in `error`, when it could not be started.
std::optional<CapturedChild> start_captured_child(const CapturedStart& start, std::string& error);

struct CollectedChild {
  bool timed_out = false;
  int exit_code = -1;  // as wait_child gives it; on Windows the code of a forced end
};

// Hands each piece the child writes to `sink` (stream 1 its output, 2 its error; one call at a
// time, in order within each stream) until the child has ended and both pipes have closed.
// When quiet_ms (-1: without limit) passes with no piece from the child, however long it has
// run, `on_time_out` runs with the child still running, then the child (on Windows with all its
// job) is ended and its status collected: a slow child goes on, a silent one is ended. The sink
// may end the child. The handles are released either way.
CollectedChild collect_child(CapturedChild& child, int quiet_ms,
                             const std::function<void(int stream, std::string_view text)>& sink,
                             const std::function<void()>& on_time_out);
}  // namespace ks::platform
