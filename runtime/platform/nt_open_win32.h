#pragma once
// An entry opened relative to a folder's handle, shared by the held folders and the file lock.
// Windows only.
#include <windows.h>

#include <filesystem>

namespace ks::platform::detail {
// The entry `name` of the folder `parent` itself, a reparse point (a link, a junction, a mount)
// opened as it is, never what it points to (but Wine shows no Unix link: it opens what that
// reaches). `disposition` and `options` are NtCreateFile's. INVALID_HANDLE_VALUE with the error
// number set; `created`, when given, tells whether the call made the entry.
HANDLE open_below(HANDLE parent, const std::filesystem::path& name, ACCESS_MASK access, ULONG disposition,
                  ULONG options, int& error, bool* created = nullptr);
// Writes all of `data` at the handle's position: 0, or the error number (a write that takes no
// byte is a write fault, never success).
int write_all(HANDLE h, const void* data, size_t size);
}  // namespace ks::platform::detail
