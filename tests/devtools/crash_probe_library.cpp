// A library the crash probe loads and faults in: its report names this library, not the
// probe, for the faulting instruction.
#ifdef _WIN32
#define EXPORTED __declspec(dllexport)
#else
#define EXPORTED __attribute__((visibility("default")))
#endif

extern "C" EXPORTED __attribute__((noinline)) int crash_probe_library_fault(int x) {
  volatile int* volatile host = reinterpret_cast<volatile int*>(0x40ull);
  return *host + x;
}
