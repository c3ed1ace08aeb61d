#include "mods/archive_rebuild.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>

#include "core/log.h"
#include "mods/file_read.h"
#include "mods/limits.h"
#include "mods/mods.h"
#include "mods/sarc.h"
#include "mods/yaz0.h"
#include "platform/file_identity.h"
#include "platform/utf8_path.h"

namespace ks::mods {
namespace fs = std::filesystem;

namespace {
// Deeper trees are not walked.
constexpr int kMaxFolderDepth = 32;
constexpr u32 kNewMemberAlignment = 8192;

using NestedMap = std::map<std::string, std::vector<fs::path>>;

// Why an entry that is neither a folder nor a regular file cannot be a member (the reading
// says its own reasons).
void say_not_a_file(const fs::path& path) {
  const auto entry = platform::entry_status(path);
  const bool dangling = entry && entry->link && !platform::file_identity(path);
  log::warn("mods: {} {}", platform::path_utf8(path),
            dangling ? "is a link to something that is not there" : "is not a regular file");
}

// `above` holds the folders from the overlay folder down to `dir`: a link to one of them would
// lead the walk round for ever.
void walk(const fs::path& dir, const std::string& prefix, std::vector<platform::FileIdentity>& above,
          SarcArchive& archive, NestedMap& nested) {
  if (above.size() > kMaxFolderDepth) return;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::directory_entry& entry = *it;
    std::error_code sec;
    const std::string name = prefix + platform::path_utf8(entry.path().filename());
    // A link the user made (to a store of mod files elsewhere) is followed wherever it leads.
    if (entry.is_directory(sec)) {
      if (find_member(archive, name) && is_archive_name(name)) {
        nested[name].push_back(entry.path());
        continue;
      }
      const std::optional<platform::FileIdentity> id = platform::file_identity(entry.path());
      if (!id) {
        log::warn("mods: {} cannot be looked into and is left out of the archive", platform::path_utf8(entry.path()));
        continue;
      }
      if (std::find(above.begin(), above.end(), *id) != above.end()) {
        log::warn("mods: {} leads back to a folder above it and is left out of the archive",
                  platform::path_utf8(entry.path()));
        continue;
      }
      above.push_back(*id);
      walk(entry.path(), name + "/", above, archive, nested);
      above.pop_back();
      continue;
    }
    if (!entry.is_regular_file(sec)) say_not_a_file(entry.path());
    std::optional<std::vector<u8>> data = read_file_capped(entry.path(), kArchiveMax);
    if (!data) {
      // As an empty member the game would get an empty file; its own member serves better.
      log::warn("mods: {} cannot be used and is left out of the archive", platform::path_utf8(entry.path()));
      continue;
    }
    if (SarcMember* m = find_member(archive, name)) {
      m->data = std::move(*data);
    } else {
      archive.members.push_back(SarcMember{name, std::move(*data), kNewMemberAlignment});
    }
  }
}
}  // namespace

bool rebuild_archive(std::span<const u8> in, const std::vector<fs::path>& folders, std::vector<u8>& out,
                     std::string& reason) {
  const bool compressed = is_yaz0(in);
  if (compressed && yaz0_decoded_size(in) > kArchiveMax) {
    reason = fmt::format("decoded size {} is over {} bytes", yaz0_decoded_size(in), kArchiveMax);
    return false;
  }
  const std::vector<u8> plain = yaz0_decompress(in);
  SarcArchive archive;
  if (!read_sarc(plain, archive)) {
    out.assign(in.begin(), in.end());
    return true;
  }
  NestedMap nested;
  for (const fs::path& folder : folders) {
    std::vector<platform::FileIdentity> above;
    if (const auto id = platform::file_identity(folder)) above.push_back(*id);
    walk(folder, "", above, archive, nested);
  }
  for (const auto& [name, sub_folders] : nested) {
    SarcMember* m = find_member(archive, name);
    if (!m) continue;
    std::vector<u8> inner;
    if (!rebuild_archive(m->data, sub_folders, inner, reason)) return false;
    m->data = std::move(inner);
  }
  std::optional<std::vector<u8>> written = write_sarc(archive);
  if (!written) {
    reason = fmt::format("its name table is over {} bytes", kSarcNameTableMax);
    return false;
  }
  if (written->size() > kArchiveMax) {
    reason = fmt::format("the rebuilt archive is over {} bytes", kArchiveMax);
    return false;
  }
  out = compressed ? yaz0_compress(*written) : std::move(*written);
  return true;
}

std::vector<u8> rebuild_archive(std::span<const u8> in, const std::vector<fs::path>& folders) {
  std::vector<u8> out;
  std::string reason;
  if (!rebuild_archive(in, folders, out, reason)) return {in.begin(), in.end()};
  return out;
}
}  // namespace ks::mods
