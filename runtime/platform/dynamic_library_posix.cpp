#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <cerrno>

namespace ks::platform {
LibraryOpenResult open_library(const std::filesystem::path& path) {
  LibraryOpenResult r;
  errno = 0;
  r.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!r.handle) {
    // dlopen reports a number only when opening the file failed; a file that is not a
    // loadable library has no errno of its own.
    r.error = errno != 0 ? errno : ENOEXEC;
    const char* text = dlerror();
    r.message = text ? text : "";
  }
  return r;
}

void* find_symbol(void* handle, const char* name) { return dlsym(handle, name); }

void close_library(void* handle) {
  if (handle) dlclose(handle);
}
}  // namespace ks::platform
