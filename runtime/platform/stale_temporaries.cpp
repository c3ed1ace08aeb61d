#include "platform/stale_temporaries.h"

#include <filesystem>

#include "platform/file_replace.h"

namespace ks::platform {
// Names are compared in the system's own characters (UTF-16 on Windows), so no name is
// converted.
int remove_stale_temporaries(const std::filesystem::path& target) {
  using Name = std::filesystem::path::string_type;
  const Name prefix = target.filename().native() + std::filesystem::path(".tmp.").native();
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  int removed = 0;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const Name name = it->path().filename().native();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // <target>.tmp.<pid>.<n>
    const Name rest = name.substr(prefix.size());
    const size_t dot = rest.find('.');
    if (dot == 0 || dot == Name::npos) continue;
    bool digits = true;
    for (auto c : rest) digits = digits && ((c >= '0' && c <= '9') || c == '.');
    if (!digits) continue;
    unsigned long long pid = 0;
    for (size_t i = 0; i < dot && pid <= 0xffffffffULL; ++i) pid = pid * 10 + static_cast<unsigned>(rest[i] - '0');
    if (pid > 0xffffffffULL || !detail::temporary_owner_ended(static_cast<unsigned long>(pid))) continue;
    std::error_code removing;
    if (std::filesystem::remove(it->path(), removing)) ++removed;
  }
  return removed;
}
}  // namespace ks::platform
