/*
 * Lists folder trees, measures files and makes, copies or removes entries through std::filesystem
 * and stat, with paths passed on as given. The listings share one pattern: an iterator advances
 * with the caller's error code, entries are gathered, and a final sort replaces the unspecified
 * order of the system. A failed open or step ends the loop, so a list returned beside a set error
 * holds just the entries met before it.
 */
#include "platform/folder_walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace ks::platform {
namespace fs = std::filesystem;

fs::path long_path(const fs::path& path) { return path; }

std::vector<fs::path> regular_files_below(const fs::path& root, std::error_code& error) {
  std::vector<fs::path> out;
  error.clear();
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    // Separate from the walk's error: an entry whose type cannot be read is left out and the walk
    // goes on.
    std::error_code ec;
    if (it->is_regular_file(ec)) out.push_back(it->path().lexically_relative(root));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<FolderEntry> folder_entries(const fs::path& folder, std::error_code& error) {
  std::vector<FolderEntry> out;
  error.clear();
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code ec, link_ec;
    out.push_back({it->path().filename(), it->is_directory(ec), it->is_symlink(link_ec)});
  }
  std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return out;
}

std::optional<u64> regular_file_size(const fs::path& path) {
  std::error_code ignored;
  return regular_file_size(path, ignored);
}

std::optional<u64> regular_file_size(const fs::path& path, std::error_code& error) {
  error.clear();
  struct stat st {};
  // stat follows links, so a link to a file yields the size of its target.
  if (::stat(path.c_str(), &st) != 0) {
    // A link to nothing or to a loop of links holds no file.
    if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) error = std::error_code(errno, std::generic_category());
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return u64(st.st_size);
}

int create_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  return ec ? (ec.value() ? ec.value() : EIO) : 0;
}

int copy_file_over(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  return ec ? (ec.value() ? ec.value() : EIO) : 0;
}

void remove_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

std::vector<TreeEntry> entries_below(const fs::path& root, std::error_code& error) {
  std::vector<TreeEntry> out;
  error.clear();
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    std::error_code ec;
    // Looks at the entry itself, where is_regular_file above follows links. A link to a folder is
    // therefore a link here, and a status that cannot be read falls through to other.
    const fs::file_status status = it->symlink_status(ec);
    const EntryKind kind = fs::is_symlink(status)        ? EntryKind::link
                           : fs::is_directory(status)    ? EntryKind::folder
                           : fs::is_regular_file(status) ? EntryKind::file
                                                         : EntryKind::other;
    out.push_back({it->path().lexically_relative(root), kind});
  }
  std::sort(out.begin(), out.end(), [](const TreeEntry& a, const TreeEntry& b) { return a.relative < b.relative; });
  return out;
}
}  // namespace ks::platform
