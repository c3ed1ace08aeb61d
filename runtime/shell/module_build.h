// Building the game module from the user's dump with the toolchain beside the runtime: the
// translator turns ostra.rpx into sources, several compilers turn them into objects, the
// linker joins them, and the result replaces the module in the module folder.
#pragma once
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace ks::game_module {
struct BuildProgress {
  std::atomic<int> stage{0};  // 0 translating, 1 compiling, 2 linking, 3 built
  std::atomic<int> parts_done{0};
  std::atomic<int> parts_total{0};
  std::atomic<bool> done{false};  // set last: the worker no longer touches the record
  std::atomic<bool> failed{false};
  std::atomic<bool> cancel{false};
  std::atomic<double> translate_seconds{0};
  std::mutex mutex;
  std::string error;

  void set_stage(int s) { stage.store(s); }
  // Also logs the text the build screen shows and the log file it comes from.
  void fail(std::string text, const std::filesystem::path& log = {});
};

// The toolchain's programs and command lines for one system the module is built for.
struct BuildSystem {
  const char* python;  // relative to the toolchain folder
  const char* clang;
  const char* linker;
  std::vector<std::string> compile_flags;
  std::vector<std::string> link_flags;  // first line of the response file, before the output
  const char* output_flag;
};
// Linux: a shared object by ld.lld. Windows: kestrel_game.dll by lld-link, its entry point
// exported by name (the translator's visibility attribute exports nothing there).
const BuildSystem& linux_build();
const BuildSystem& windows_build();
// The system this runtime runs on.
const BuildSystem& host_build();
// The compiler's arguments for one translated source.
std::vector<std::string> compile_arguments(const BuildSystem& system, const std::filesystem::path& toolchain,
                                           const std::filesystem::path& source, const std::filesystem::path& object);
// The linker's response file: the flags and the output, then one quoted object a line.
std::string link_response(const BuildSystem& system, const std::filesystem::path& output,
                          const std::vector<std::filesystem::path>& objects);

struct CompileJob {
  platform::ChildHandle process;
  std::filesystem::path source;
};

// Runs the build on a detached thread; the caller frees `progress` only after `done`.
void start_build_thread(const std::filesystem::path& game_folder, BuildProgress* progress);
void build(const std::filesystem::path& game_folder, BuildProgress* progress);

std::string quote(const std::string& text);
// Starts a toolchain program in its own folder with its output in `log`.
std::optional<platform::ChildHandle> start_child(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args,
                                                 const std::filesystem::path& log);
// Waits for the child in 100 ms steps, ending it when the build is cancelled (-1).
int run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::filesystem::path& log, BuildProgress* progress);
// The last 12 lines of a log, each ending in a line feed.
std::string log_tail(const std::filesystem::path& log);
// What a toolchain piece that ended with `code` (-1: it did not start) tells of its failure: its
// log's tail, or, when its log is empty, the piece, its status and (when the build keeps it) its
// log's path.
std::string failure_account(const std::filesystem::path& program, int code, const std::filesystem::path& log,
                            bool log_kept);
unsigned compile_job_limit();
unsigned compile_job_limit_for(unsigned long long available_bytes, unsigned hardware_threads);
}  // namespace ks::game_module
