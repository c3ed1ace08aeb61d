// Linked into every program of a ThreadSanitizer tree (cmake/KsHelpers.cmake): a data race whose
// accesses were all made by calls of the Vulkan driver's own (lavapipe's malloc, free, memcpy and
// the like), on memory it allocated (a block it names, or one the driver's free is freeing), is
// the driver's and fails nothing.
// Lavapipe hands such blocks between the calling thread and its queue thread through locks and
// atomics of its own, which ThreadSanitizer cannot see. Every other report stands: a race with an
// access of the project's, on memory the driver mapped for it too, and the driver's locks still
// order the project's threads. Two of the project's threads using one Vulkan object at once
// can look the same; the validation layer's thread checks, on in the renderer tests, report
// that. Suppressions cannot say this: an entry matches a report when any frame of any of its
// stacks does (scripts/tsan.supp).
//
// Built without ThreadSanitizer: it runs inside its report. The hook is weak in the runtime, for a
// program to replace; the report is read through the runtime's debugging calls.
#include <sanitizer/common_interface_defs.h>

#include <cstdint>
#include <cstring>

extern "C" {
int __tsan_get_report_data(void* report, const char** description, int* count, int* stack_count, int* mop_count,
                           int* loc_count, int* mutex_count, int* thread_count, int* unique_tid_count,
                           void** sleep_trace, uintptr_t trace_size);
int __tsan_get_report_mop(void* report, uintptr_t idx, int* tid, void** addr, int* size, int* write, int* atomic,
                          void** trace, uintptr_t trace_size);
int __tsan_get_report_loc(void* report, uintptr_t idx, const char** type, void** addr, uintptr_t* start,
                          uintptr_t* size, int* tid, int* fd, int* suppressable, void** trace, uintptr_t trace_size);
}

namespace __tsan {
struct ReportDesc;
// True drops the report; `suppressed` tells whether a suppression already matched it.
bool OnReport(const ReportDesc* rep, bool suppressed);
}  // namespace __tsan

namespace {
bool in_driver(void* pc) {
  char path[4096];
  void* offset = nullptr;
  if (!pc || !__sanitizer_get_module_and_offset_for_pc(pc, path, sizeof path, &offset)) return false;
  const char* slash = std::strrchr(path, '/');
  return std::strncmp(slash ? slash + 1 : path, "libvulkan_lvp.so", 16) == 0;
}

// A stack of an uninstrumented library's access has two frames at its top: the interceptor and
// the library's call of it. The project hands the driver no callbacks, so no frame of its own
// sits right above the driver's.
bool made_by_the_driver(void* const (&trace)[2]) { return trace[0] && in_driver(trace[1]); }

// Whether the access's interceptor is free: the driver frees only blocks it allocated.
bool is_free(void* pc) {
  char name[64] = {};
  __sanitizer_symbolize_pc(pc, "%f", name, sizeof name);
  const char* n = name;
  while (*n == '_') ++n;
  if (std::strncmp(n, "interceptor_", 12) == 0) n += 12;
  return std::strcmp(n, "free") == 0;
}
}  // namespace

bool __tsan::OnReport(const ReportDesc* rep, bool suppressed) {
  if (suppressed) return true;
  void* report = const_cast<ReportDesc*>(rep);
  const char* description = nullptr;
  int count = 0, stacks = 0, mops = 0, locs = 0, mutexes = 0, threads = 0, tids = 0;
  void* sleep[1] = {};
  if (!__tsan_get_report_data(report, &description, &count, &stacks, &mops, &locs, &mutexes, &threads, &tids,
                              sleep, 1) ||
      std::strcmp(description, "data-race") != 0 || mops == 0)
    return false;
  bool freed = false;
  for (int i = 0; i < mops; ++i) {
    int tid = 0, size = 0, write = 0, atomic = 0;
    void* addr = nullptr;
    void* trace[2] = {};
    if (!__tsan_get_report_mop(report, i, &tid, &addr, &size, &write, &atomic, trace, 2) ||
        !made_by_the_driver(trace))
      return false;
    freed = freed || is_free(trace[0]);
  }
  // A block the driver's free is freeing has no location left (ThreadSanitizer forgets the block
  // before it checks the free's write); a live block is named with the stack that allocated it.
  // Memory named by no location is otherwise no heap block, such as a page a program mapped (the
  // project's guest memory and stacks among them), and its report stands.
  if (locs == 0 && !freed) return false;
  for (int i = 0; i < locs; ++i) {
    const char* type = nullptr;
    void* addr = nullptr;
    uintptr_t start = 0, size = 0;
    int tid = 0, fd = 0, suppressable = 0;
    void* trace[2] = {};
    if (!__tsan_get_report_loc(report, i, &type, &addr, &start, &size, &tid, &fd, &suppressable, trace, 2) ||
        std::strcmp(type, "heap") != 0 || !made_by_the_driver(trace))
      return false;
  }
  return true;
}
