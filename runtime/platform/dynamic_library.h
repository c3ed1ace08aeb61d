// Loading a shared library at run time and finding its exports (LoadLibrary on Windows,
// dlopen here).
#pragma once
#include <filesystem>
#include <string>

namespace ks::platform {
struct LibraryOpenResult {
  void* handle = nullptr;  // null on failure
  int error = 0;           // the system's error number on failure
  std::string message;     // the loader's own description on failure
};

// Resolves every symbol at once and keeps the library's symbols local.
LibraryOpenResult open_library(const std::filesystem::path& path);
// Null when the library has no export of that name.
void* find_symbol(void* handle, const char* name);
void close_library(void* handle);
}  // namespace ks::platform
