#include <sys/stat.h>

#include "platform/file_identity.h"

namespace ks::platform {
std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{u64(st.st_dev), u64(st.st_ino)};
}
}  // namespace ks::platform
