/* Preloaded into a child process to hide the Vulkan loader from it, or to put a stand-in
   library (KS_TEST_VULKAN_STANDIN) in its place. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

void* dlopen(const char* file, int mode) {
  static void* (*real_dlopen)(const char*, int) = 0;
  if (!real_dlopen) real_dlopen = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
  if (file && strcmp(file, "libvulkan.so.1") == 0) {
    const char* standin = getenv("KS_TEST_VULKAN_STANDIN");
    return standin ? real_dlopen(standin, mode) : 0;
  }
  return real_dlopen(file, mode);
}
