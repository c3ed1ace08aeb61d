/*
 * Looks for a companion installation by testing an ordered list of candidate folders, and a little
 * way below each, for marker folders. The first match wins, so the order of the candidates is
 * their priority. Lookup errors are not thrown; they end or skip a part of the search.
 */
#include "host/companion.h"

#include "core/log.h"
#include "platform/env.h"
#include "platform/folders.h"
#include "platform/utf8_path.h"

namespace ks {
namespace {
// Follows symbolic links, so a link whose target is gone counts as absent.
bool exists_resolved(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::status(p, ec));
}

std::optional<std::filesystem::path> search_below(const std::filesystem::path& candidate) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::recursive_directory_iterator it(candidate, fs::directory_options::skip_permission_denied,
                                      ec);
  if (ec) return std::nullopt;
  // With ~/Downloads as candidate, ~/Downloads/a has depth 0 and ~/Downloads/a/b depth 1.
  while (it != fs::recursive_directory_iterator()) {
    // Children and grandchildren are tested; nothing deeper is walked.
    if (it.depth() >= 1) it.disable_recursion_pending();
    std::error_code state_ec;
    if (it->is_directory(state_ec) && is_companion_folder(it->path())) return it->path();
    // The error_code form does not throw on a file system error; the walk of this candidate ends
    // instead.
    it.increment(ec);
    if (ec) break;
  }
  return std::nullopt;
}
}  // namespace

bool is_companion_folder(const std::filesystem::path& path) {
  return exists_resolved(path / "resources" / "sharedFonts") ||
         exists_resolved(path / "graphicPacks");
}

std::vector<std::filesystem::path> companion_candidates() {
  std::vector<std::filesystem::path> list;
  if (auto dir = platform::get_env("KS_COMPANION_DIR")) list.push_back(platform::utf8_path(*dir));
  list.emplace_back("/opt/Companion");
  if (auto roaming = platform::roaming_app_data_folder(); !roaming.empty())
    list.push_back(roaming / "Companion");
  if (auto home = platform::home_folder(); !home.empty())
    for (const char* sub : {"Downloads", "Desktop", "Documents", "Games"}) list.push_back(home / sub);
  return list;
}

std::optional<std::filesystem::path> search_companion_installation(
    std::span<const std::filesystem::path> candidates) {
  for (const auto& candidate : candidates) {
    // The candidate itself goes first, because search_below tests only what lies under it.
    if (is_companion_folder(candidate)) return candidate;
    if (auto found = search_below(candidate)) return found;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> search_companion_installation() {
  return search_companion_installation(companion_candidates());
}

std::optional<std::filesystem::path> find_companion_installation() {
  // The static keeps a failed search too, so an installation added later is not noticed until the
  // process restarts.
  static const std::optional<std::filesystem::path> found = [] {
    auto result = search_companion_installation();
    if (result) log::info("Companion installation: {}", platform::path_utf8(*result));
    return result;
  }();
  return found;
}
}  // namespace ks
