// The sampling profiler of the three core threads and of registered host threads, and the
// index from host code addresses to the recompiled guest functions that contain them.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "base/game_module_abi.h"
#include "base/types.h"

namespace ks::os {
struct Thread;
}

namespace ks::profiler {
struct FunctionIndexEntry {
  u64 host = 0;
  u32 guest = 0;
};

// Start-up, after the cores: starts the profiler thread when KS_PROFILE is set.
void start();
// The calling thread is sampled under name from now on (when KS_PROFILE is set). It also gets
// its alternate stack for fault handling.
void register_thread(const char* name);

// The guest start of the recompiled function whose host code holds the address: the nearest
// entry at or below it within 1 MiB; 0 for none. Builds the index on first use.
u32 guest_function_of(u64 host_address);
// Greatest guest function start at or below the address; 0 below the first.
u32 enclosing_guest_function(u32 guest_address);

// Tests build the index from a list of their own (ended by a null function).
void build_function_index_from(const FunctionEntry* functions);

// The callers along the guest back chain, at most 48, staying inside MEM2.
void walk_guest_stack(const os::Thread& thread, std::vector<u32>& out);

// "{} ({}:{})" from a symbol name cut to 60 characters, the file's last path part and the line.
std::string line_label(const std::string& symbol, const std::string& file, int line);
// The label of a host address: the symbol with file and line, the bare symbol, or the address.
std::string symbolize(u64 host_address);

// One period's counts and the report built from them.
struct Counters {
  u32 total = 0, idle = 0, runtime = 0, main_samples = 0;
  u32 core_samples[3] = {}, core_busy[3] = {};
  std::map<std::string, u32> core_labels[3];
  std::map<u32, u32> guest;
  std::map<std::string, u32> runtime_labels;
  std::map<u32, u32> main_inclusive;
  std::map<std::string, u32> registered_samples;
  std::map<std::string, std::map<std::string, u32>> registered_labels;

  // Counts one core sample: a guest function (not 0) or a runtime label.
  void add_core_sample(int core, bool running, u32 guest_function, const std::string& label);
  // The report text; the counters are cleared afterwards.
  std::string take_report();
};
}  // namespace ks::profiler
