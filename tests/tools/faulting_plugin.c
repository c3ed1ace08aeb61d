/* A mod plug-in that faults as it starts: the shipped kestrel.exe's crash report names this
   library for the faulting instruction and kestrel.exe's own functions below it. */
__declspec(dllexport) __attribute__((noinline)) int kestrel_mod_init(const void* api) {
  volatile int* volatile host = (volatile int*)(unsigned long long)0x40;
  return *host + (api != 0);
}
