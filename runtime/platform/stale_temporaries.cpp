/*
 * Deletes temporary files left by processes that have ended, recognised by names of the form
 * "<target>.tmp.<process>.<count>". One function looks for those of a single target, the other for
 * those of any target in an open folder; both leave the decision to stale_rest and return how many
 * files went.
 */
#include "platform/stale_temporaries.h"

#include <filesystem>

#include "platform/file_replace.h"
#include "platform/folder_handle.h"

namespace ks::platform {
namespace {
using Name = std::filesystem::path::string_type;

// Whether `rest`, what follows "<target>.tmp." in a name, is "<process>.<count>" of a process
// that ended.
bool stale_rest(const Name& rest) {
  const size_t dot = rest.find('.');
  // "412.7" passes; ".7", "412.", "412" and "412.7.1" do not.
  if (dot == 0 || dot == Name::npos || dot + 1 == rest.size() || rest.find('.', dot + 1) != Name::npos) return false;
  for (auto c : rest)
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  unsigned long long pid = 0;
  // Stops once the number exceeds 32 bits, so a long run of digits cannot overflow; 4294967296 is
  // refused.
  for (size_t i = 0; i < dot && pid <= 0xffffffffULL; ++i) pid = pid * 10 + static_cast<unsigned>(rest[i] - '0');
  return pid <= 0xffffffffULL && detail::temporary_owner_ended(static_cast<unsigned long>(pid));
}
}  // namespace

// Names are compared in the system's own characters (UTF-16 on Windows), so no name is
// converted.
int remove_stale_temporaries(const std::filesystem::path& target) {
  const Name prefix = target.filename().native() + std::filesystem::path(".tmp.").native();
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  int removed = 0;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const Name name = it->path().filename().native();
    if (name.compare(0, prefix.size(), prefix) != 0 || !stale_rest(name.substr(prefix.size()))) continue;
    std::error_code removing;
    if (std::filesystem::remove(it->path(), removing)) ++removed;
  }
  return removed;
}

int remove_stale_temporaries_in(const FolderHandle& folder, const FolderHandle::Allowed& allowed) {
  const Name marker = std::filesystem::path(".tmp.").native();
  std::error_code ec;
  int removed = 0;
  for (const FolderEntry& entry : folder.entries(ec)) {
    const Name& name = entry.name.native();
    // The last marker counts, since a target's own name may contain one: "a.tmp.b.tmp.412.7"
    // leaves "412.7". A marker at position 0 has no target before it.
    const size_t at = name.rfind(marker);
    if (entry.folder || entry.link || at == 0 || at == Name::npos || !stale_rest(name.substr(at + marker.size())))
      continue;
    if (folder.remove(entry.name, false, allowed) == 0) ++removed;
  }
  return removed;
}
}  // namespace ks::platform
