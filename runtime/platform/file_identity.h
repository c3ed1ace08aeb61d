// Which file or folder a path names, whatever its spelling: two paths that reach one object
// (through links, "..", another case on Windows, a second mount) have equal identities. The
// identity is the device and inode number on POSIX systems and the volume serial number and
// file index on Windows.
#pragma once
#include <filesystem>
#include <optional>

#include "base/types.h"

namespace ks::platform {
struct FileIdentity {
  u64 volume = 0;
  u64 index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of what the path names, links followed; nothing when it does not exist or
// cannot be queried.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// What the path names by itself, a link at its end not followed: its identity, whether it is a
// link (a symbolic link, a junction or a volume mount point) and whether it is a folder.
// Nothing when it does not exist or cannot be queried.
struct EntryStatus {
  FileIdentity identity;
  bool link = false;
  bool folder = false;
};
std::optional<EntryStatus> entry_status(const std::filesystem::path& path);

// The path of what `path` names with every link resolved, as the system reaches it (on Windows
// in the "\\?\" form); nothing when it does not exist or cannot be queried.
std::optional<std::filesystem::path> final_path(const std::filesystem::path& path);

// The last modification time of what the path names, in the system's own finest unit
// (nanoseconds here, 100-nanosecond ticks on Windows), from the same query as the identity;
// the standard library of the Windows toolchain keeps whole seconds only. Nothing when it
// cannot be queried.
std::optional<s64> modification_time(const std::filesystem::path& path);
}  // namespace ks::platform
