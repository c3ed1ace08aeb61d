// Walking and copying folder trees with the system's own calls, for trees whose paths may be
// longer than Windows' 260 characters (there every call gets the long-path form, which the C++
// library's directory walk does not handle: past that length it lists other folders).
#pragma once
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "base/types.h"

namespace ks::platform {
// The path in the form the system's calls take at any length: on Windows absolute, with
// backslashes and the "\\?\" (or "\\?\UNC\") prefix; elsewhere unchanged.
std::filesystem::path long_path(const std::filesystem::path& path);
// Every regular file in `root` and its sub-folders (links to files count, links to folders
// are not followed), relative to `root`, sorted. A folder that cannot be read sets `error`.
std::vector<std::filesystem::path> regular_files_below(const std::filesystem::path& root, std::error_code& error);
// The entries of one folder, not of its sub-folders, sorted by name: each name, whether it
// is a folder (a link to a folder counts as one) and whether it is a link. A folder that
// cannot be read sets `error`.
struct FolderEntry {
  std::filesystem::path name;
  bool folder = false;
  bool link = false;
};
std::vector<FolderEntry> folder_entries(const std::filesystem::path& folder, std::error_code& error);
// The size of a regular file; nothing for anything else or a missing file.
std::optional<u64> regular_file_size(const std::filesystem::path& path);
// The same, with `error` set when what the path names cannot be told (its status cannot be
// read for a reason other than nothing being there).
std::optional<u64> regular_file_size(const std::filesystem::path& path, std::error_code& error);
// The folder and its missing parents; 0 or the system's error number.
int create_folders(const std::filesystem::path& folder);
// Copies the file's bytes over `target` (created or replaced); 0 or the system's error number.
int copy_file_over(const std::filesystem::path& source, const std::filesystem::path& target);
// Removes a file when it exists.
void remove_file(const std::filesystem::path& path);

// What an entry of a folder tree is by itself: a link is a link, whatever it reaches.
enum class EntryKind { file, folder, link, other };
struct TreeEntry {
  std::filesystem::path relative;
  EntryKind kind;
};
// Every file, folder and link below `root`, relative to it, sorted; links are not followed.
// A folder that cannot be read sets `error`.
std::vector<TreeEntry> entries_below(const std::filesystem::path& root, std::error_code& error);
}  // namespace ks::platform
