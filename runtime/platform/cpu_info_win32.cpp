/*
 * Answers the processor queries through Win32 calls and, for the times of each processor, through
 * NtQuerySystemInformation, looked up in ntdll at run time. The system already counts in 100 ns
 * units, so the values are only widened to u64 and handed on.
 */
#include <windows.h>
// psapi after windows.h
#include <psapi.h>

#include <thread>
#include <vector>

#include "platform/cpu_info.h"

namespace ks::platform {
namespace {
// The two halves form one number: high 1 and low 5 give 4294967301.
u64 to_u64(const FILETIME& t) { return (u64(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// The layout NtQuerySystemInformation fills for SystemProcessorPerformanceInformation (8).
struct ProcessorPerformance {
  LARGE_INTEGER idle, kernel, user, reserved1[2];
  ULONG reserved2;
};
using QueryFn = LONG(WINAPI*)(int, void*, ULONG, ULONG*);
}  // namespace

u32 hardware_thread_count() {
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

u32 query_physical_cores() {
  DWORD size = 0;
  // Sizing call: without a buffer it fails but stores the bytes needed in size, which stays 0 when
  // the query itself is not possible.
  GetLogicalProcessorInformationEx(RelationProcessorCore, nullptr, &size);
  if (size == 0) return 0;
  std::vector<char> buf(size);
  auto* first = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buf.data());
  if (!GetLogicalProcessorInformationEx(RelationProcessorCore, first, &size)) return 0;
  u32 cores = 0;
  for (DWORD at = 0; at < size;) {
    const auto* e = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buf.data() + at);
    if (e->Relationship == RelationProcessorCore) ++cores;
    // A record of size 0 would leave the offset where it is and the loop would never end.
    if (e->Size == 0) break;
    // Records differ in length, so only a record's own Size leads to the next one.
    at += e->Size;
  }
  return cores;
}

ProcessTimes sample_process_times() {
  ProcessTimes t{};
  FILETIME now, creation, exit, kernel, user;
  GetSystemTimeAsFileTime(&now);
  if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) return ProcessTimes{};
  t.now = to_u64(now);
  t.kernel = to_u64(kernel);
  t.user = to_u64(user);
  t.ok = true;
  return t;
}

bool sample_processor_times(std::vector<ProcessorTimes>& out) {
  static const auto query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  out.clear();
  if (!query) return false;
  // The 64 spare entries leave room when the system reports more processors than the thread count;
  // got tells how many bytes were filled.
  std::vector<ProcessorPerformance> info(hardware_thread_count() + 64);
  ULONG got = 0;
  if (query(8, info.data(), ULONG(info.size() * sizeof(ProcessorPerformance)), &got) != 0) return false;
  for (size_t i = 0; i < got / sizeof(ProcessorPerformance); ++i)
    out.push_back({u64(info[i].idle.QuadPart), u64(info[i].kernel.QuadPart), u64(info[i].user.QuadPart)});
  return !out.empty();
}

u64 process_working_set() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.WorkingSetSize;
}
}  // namespace ks::platform
