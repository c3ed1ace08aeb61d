/*
 * Does the folder work with Win32 calls, turning the caller's paths into the long form first.
 * Listings go from search_folder to for_each_entry, which runs one search and hands the found
 * entries to a callback; walk and walk_entries add recursion on top. They extend an already long
 * path by a backslash and a name, so it needs no second conversion. Results carry paths relative
 * to the root and are sorted once, after the whole walk.
 */
#include <windows.h>

#include <algorithm>

#include "platform/folder_walk.h"

namespace ks::platform {
namespace fs = std::filesystem;

// For example, C:/a/../b becomes \\?\C:\b, and \\srv\share\x becomes \\?\UNC\srv\share\x. A path
// that already has the prefix comes back unchanged, so converting twice does no harm. When the
// full path cannot be had, the input is returned and the later system call reports the problem.
fs::path long_path(const fs::path& path) {
  std::wstring p = path.wstring();
  if (p.rfind(L"\\\\?\\", 0) == 0) return path;
  std::replace(p.begin(), p.end(), L'/', L'\\');
  // The full path, with "." and ".." resolved as the long form requires.
  DWORD n = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  // The first call counts the terminating null, the second does not: C:\b gives 5, then 4. A
  // second result that does not fit means the full path grew in between, and the buffer is not
  // used.
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(p.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return path;
  full.resize(n);
  if (full.rfind(L"\\\\", 0) == 0) return fs::path(L"\\\\?\\UNC\\" + full.substr(2));
  return fs::path(L"\\\\?\\" + full);
}

namespace {
bool is_dot(const wchar_t* name) { return name[0] == L'.' && (!name[1] || (name[1] == L'.' && !name[2])); }

// A folder in the long form without a trailing separator, as the folder searches take it.
std::wstring search_folder(const fs::path& folder) {
  std::wstring dir = long_path(folder).wstring();
  while (dir.size() > 7 && dir.back() == L'\\') dir.pop_back();
  return dir;
}

// Hands each entry of one folder but "." and ".." to each; the error of the search, if any.
template <typename Each>
std::error_code for_each_entry(const std::wstring& dir, Each&& each) {
  // Expects the long form without a trailing separator, since the search pattern is appended to
  // it.
  WIN32_FIND_DATAW d;
  HANDLE find = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return std::error_code(int(GetLastError()), std::system_category());
  do {
    if (!is_dot(d.cFileName)) each(d);
  } while (FindNextFileW(find, &d));
  // Read before FindClose, which may replace the thread's last error. Running out of entries also
  // arrives as an error code and is turned into success below.
  const DWORD end = GetLastError();
  FindClose(find);
  return end == ERROR_NO_MORE_FILES ? std::error_code() : std::error_code(int(end), std::system_category());
}

void walk(const std::wstring& dir, const fs::path& relative, std::vector<fs::path>& out, std::error_code& error) {
  // Sub-folders wait here until the search of this folder is closed, so deep trees do not hold one
  // open search handle per level.
  std::vector<std::wstring> folders;
  error = for_each_entry(dir, [&](const WIN32_FIND_DATAW& d) {
    const bool folder = d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    const bool link = d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    if (folder) {
      if (!link) folders.push_back(d.cFileName);
      return;
    }
    // A link to a file counts when its target is a file.
    if (link) {
      const DWORD a = GetFileAttributesW((dir + L"\\" + d.cFileName).c_str());
      if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return;
    }
    out.push_back(relative / d.cFileName);
  });
  for (const auto& f : folders) {
    // The recursive call assigns error afresh, so going on to the next folder would wipe out an
    // earlier failure.
    if (error) return;
    walk(dir + L"\\" + f, relative / f, out, error);
  }
}
}  // namespace

std::vector<fs::path> regular_files_below(const fs::path& root, std::error_code& error) {
  std::vector<fs::path> out;
  error.clear();
  walk(search_folder(root), fs::path(), out, error);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<FolderEntry> folder_entries(const fs::path& folder, std::error_code& error) {
  std::vector<FolderEntry> out;
  error = for_each_entry(search_folder(folder), [&](const WIN32_FIND_DATAW& d) {
    out.push_back({fs::path(d.cFileName), (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,  // native text
                   (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
  });
  std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return out;
}

std::optional<u64> regular_file_size(const fs::path& path) {
  std::error_code ignored;
  return regular_file_size(path, ignored);
}

std::optional<u64> regular_file_size(const fs::path& path, std::error_code& error) {
  error.clear();
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(long_path(path).c_str(), GetFileExInfoStandard, &d)) {
    const DWORD e = GetLastError();
    // These codes mean that nothing is there, which gives no size but leaves error clear; other
    // codes are passed to the caller.
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND && e != ERROR_CANT_RESOLVE_FILENAME)
      error = std::error_code(int(e), std::system_category());
    return std::nullopt;
  }
  if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 5 give 4294967301.
  return (u64(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

int create_folders(const fs::path& folder) {
  const std::wstring full = long_path(folder).wstring();
  // Each missing folder from the top; the prefix and the drive or share exist already.
  size_t from = full.rfind(L"\\\\?\\UNC\\", 0) == 0 ? full.find(L'\\', full.find(L'\\', 8) + 1) : full.find(L'\\', 4);
  // from is the separator before the part to create, next the one after it. For \\?\C:\a\b, from
  // is 6 and next 8, which creates \\?\C:\a; then next is npos, substr takes the whole path and
  // the loop ends after b.
  while (from != std::wstring::npos) {
    const size_t next = full.find(L'\\', from + 1);
    const std::wstring part = full.substr(0, next);
    // The size test skips empty parts, such as the one after a trailing backslash.
    if (part.size() > from + 1 && !CreateDirectoryW(part.c_str(), nullptr)) {
      const DWORD e = GetLastError();
      // An existing folder can answer with either code, so the attributes decide: a folder lets
      // the loop go on, while a file of that name returns the error.
      if (e != ERROR_ALREADY_EXISTS && e != ERROR_ACCESS_DENIED) return int(e);
      const DWORD a = GetFileAttributesW(part.c_str());
      if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return int(e);
    }
    from = next;
  }
  return 0;
}

int copy_file_over(const fs::path& source, const fs::path& target) {
  // FALSE lets the copy replace an existing target.
  if (!CopyFileW(long_path(source).c_str(), long_path(target).c_str(), FALSE)) return int(GetLastError());
  return 0;
}

void remove_file(const fs::path& path) { DeleteFileW(long_path(path).c_str()); }

namespace {
void walk_entries(const std::wstring& dir, const fs::path& relative, std::vector<TreeEntry>& out,
                  std::error_code& error) {
  std::vector<std::wstring> folders;
  error = for_each_entry(dir, [&](const WIN32_FIND_DATAW& d) {
    // Symbolic links and junctions; other reparse points (placeholders, deduplicated files)
    // are the files or folders they stand for.
    const bool link = (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                      (d.dwReserved0 == IO_REPARSE_TAG_SYMLINK || d.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
    const bool folder = d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    // The link test comes first because a junction also has the directory attribute; as a link it
    // is listed but not queued below, which keeps the walk out of cycles.
    const EntryKind kind = link ? EntryKind::link : folder ? EntryKind::folder : EntryKind::file;
    out.push_back({relative / d.cFileName, kind});
    if (kind == EntryKind::folder) folders.push_back(d.cFileName);
  });
  for (const auto& f : folders) {
    if (error) return;
    walk_entries(dir + L"\\" + f, relative / f, out, error);
  }
}
}  // namespace

std::vector<TreeEntry> entries_below(const fs::path& root, std::error_code& error) {
  std::vector<TreeEntry> out;
  error.clear();
  walk_entries(search_folder(root), fs::path(), out, error);
  std::sort(out.begin(), out.end(), [](const TreeEntry& a, const TreeEntry& b) { return a.relative < b.relative; });
  return out;
}
}  // namespace ks::platform
