#include "os/guest_paths.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"
#include "core/paths.h"
#include "os/handler_args.h"
#include "platform/utf8_path.h"

namespace ks::hle {
namespace fs = std::filesystem;

namespace {
struct PathState {
  std::atomic<ContentOverlay> overlay{nullptr};
};
PathState g_paths;

// Written into the save folder by playtest mode; the game must never see or touch it.
constexpr std::string_view kPlaytestMarker = ".kestrel-playtest";

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The components of a remainder, or nothing when one of them could leave the folder it is
// joined to: a leading '/', "..", a drive or stream name (':'), a NUL byte.
std::optional<std::vector<std::string_view>> safe_components(std::string_view rest) {
  if (!rest.empty() && rest.front() == '/') return std::nullopt;
  if (rest.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.find(':') != std::string_view::npos) return std::nullopt;
    parts.push_back(part);
  }
  return parts;
}

// A name that is not well-formed UTF-8 has no exact host spelling (Windows would read U+FFFD).
bool well_formed(std::string_view text) {
  for (size_t n = 0; !text.empty(); text.remove_prefix(n))
    if ((n = utf8_length(text)) == 0) return false;
  return true;
}

// The path's names below root's, compared as written: no link on the way is resolved.
bool lexically_inside(const fs::path& path, const fs::path& root) {
  const fs::path p = path.lexically_normal(), r = root.lexically_normal();
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
    if (ri->empty() && std::next(ri) == r.end()) break;  // a trailing separator
    if (pi == p.end() || *pi != *ri) return false;
  }
  return true;
}

// root joined with the remainder, or empty when the guest's names would climb out of root.
// Links the user made inside root (a file or folder moved to another disk) are followed: the
// guest makes none, so only its own names are held to the folder.
fs::path join_inside(const fs::path& root, std::string_view rest, bool hide_marker) {
  const auto parts = safe_components(rest);
  if (!parts) return {};
  if (hide_marker && !parts->empty() && equals_ascii_nocase(parts->front(), kPlaytestMarker)) return {};
  fs::path host = root;
  for (std::string_view part : *parts) {
    if (!well_formed(part)) return {};
    host /= platform::utf8_path(part);
  }
  return lexically_inside(host, root) ? host : fs::path{};
}
}  // namespace

void set_content_overlay(ContentOverlay overlay) { g_paths.overlay.store(overlay); }

std::optional<std::string> strip_volume(std::string_view path, std::string_view prefix) {
  if (path.size() < prefix.size() || path.substr(0, prefix.size()) != prefix) return std::nullopt;
  if (path.size() == prefix.size()) return std::string{};
  if (path[prefix.size()] != '/') return std::nullopt;
  return std::string(path.substr(prefix.size() + 1));
}

bool stays_inside(const fs::path& path, const fs::path& root) {
  std::error_code ec;
  const fs::path real_root = fs::weakly_canonical(root, ec);
  if (ec) return false;
  const fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto r = real_root.begin(), p = real.begin();
  for (; r != real_root.end(); ++r, ++p) {
    // A trailing separator shows up as an empty last component.
    if (r->empty() && std::next(r) == real_root.end()) break;
    if (p == real.end() || *p != *r) return false;
  }
  return true;
}

fs::path map_guest_path(std::string_view guest_path) {
  std::string path(guest_path);
  std::replace(path.begin(), path.end(), '\\', '/');
  const Paths& p = paths();
  if (auto rest = strip_volume(path, "/vol/content")) {
    fs::path host = join_inside(p.game / "content", *rest, false);
    if (host.empty()) return host;
    if (ContentOverlay overlay = g_paths.overlay.load()) return overlay(*rest, host);
    return host;
  }
  if (auto rest = strip_volume(path, "/vol/code")) return join_inside(p.game / "code", *rest, false);
  if (auto rest = strip_volume(path, "/vol/meta")) return join_inside(p.game / "meta", *rest, false);
  if (auto rest = strip_volume(path, "/vol/save")) return join_inside(p.save, *rest, true);
  if (!path.empty() && path.front() != '/') return join_inside(p.game / "content", path, false);
  return {};
}

std::string save_guest_path(u8 slot, u32 sub_path_address) {
  std::string result = "/vol/save/";
  result += slot == 255 ? std::string("common") : fmt::format("user{:02X}", slot);
  const std::string sub = sub_path_address ? read_guest_string(sub_path_address) : std::string{};
  const size_t first = sub.find_first_not_of('/');
  if (first != std::string::npos) {
    result += '/';
    result += sub.substr(first);
  }
  return result;
}

bool hidden_from_guest(const fs::path& entry) {
  if (!equals_ascii_nocase(platform::path_utf8(entry.filename()), kPlaytestMarker)) return false;
  std::error_code folder_ec, save_ec;
  const fs::path folder = fs::weakly_canonical(entry.parent_path(), folder_ec);
  const fs::path save = fs::weakly_canonical(paths().save, save_ec);
  return !folder_ec && !save_ec && folder == save;
}
}  // namespace ks::hle
