// The content overlay: which host file the game opens for each path below its content
// volume (the dump's, a mod's replacement, or an archive rebuilt with mod folders).
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <system_error>

#include "core/log.h"
#include "mods/archive_rebuild.h"
#include "mods/file_read.h"
#include "mods/internal/state.h"
#include "mods/limits.h"
#include "mods/mods.h"
#include "os/guest_paths.h"
#include "platform/file_handle.h"
#include "platform/file_identity.h"
#include "platform/file_replace.h"
#include "platform/system_error.h"
#include "platform/utf8_path.h"

namespace ks::mods {
namespace fs = std::filesystem;

namespace internal {
namespace {
std::atomic<ResolutionHook> g_resolution_hook{nullptr};
}
void set_resolution_hook(ResolutionHook hook) { g_resolution_hook.store(hook); }
}  // namespace internal

namespace {
using internal::state;

u32 fnv1a(std::string_view s) {
  u32 h = 0x811C9DC5u;
  for (char c : s) h = (h ^ static_cast<u8>(c)) * 0x01000193u;
  return h;
}

// A path the game asks for must stay below the folder it is joined to.
bool plain_relative(const fs::path& p) {
  if (p.has_root_name() || p.has_root_directory()) return false;
  for (const fs::path& part : p)
    if (part == "..") return false;
  return true;
}

// Nothing there is the common case and says nothing; a link to nothing there, or a file or
// folder that cannot be looked at, is named with the reason.
void say_left_out(const fs::path& candidate, const std::error_code& ec) {
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
    const auto entry = platform::entry_status(candidate);
    if (entry && entry->link)
      log::warn("mods: {} is left out: it is a link to something that is not there", platform::path_utf8(candidate));
    return;
  }
  log::warn("mods: {} is left out: {}", platform::path_utf8(candidate), ec.message());
}

// Whether the file opens for reading; a line names it and the reason when it does not.
bool opens(const fs::path& file) {
  const platform::FileHandle handle = platform::open_existing_file(file, false);
  if (handle != platform::kNoFile) {
    platform::close_file(handle);
    return true;
  }
  const int err = platform::last_error();
  const std::string why = platform::system_error_message(err);
  log::warn("mods: {} is left out: it cannot be opened ({})", platform::path_utf8(file),
            why.empty() ? fmt::format("error {}", err) : why);
  return false;
}

void store(std::string_view relative, const fs::path& result, u64 generation) {
  internal::State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.generation == generation) s.content_cache[std::string(relative)] = result;
}

void serve_content(std::string_view relative, const fs::path& dump_path, fs::path& result,
                   std::vector<fs::path>& overlays) {
  const fs::path rel = platform::utf8_path(relative);
  if (!plain_relative(rel)) return;
  std::error_code ec;
  const bool dump_is_file = fs::is_regular_file(dump_path, ec);
  const bool archive = is_archive_name(relative);
  for (const Mod* m : enabled_mods()) {
    if (!m->has_content) continue;
    const fs::path content = m->folder / "content";
    const fs::path candidate = content / rel;
    // A link the user made (to a store of mod files elsewhere) is followed wherever it leads.
    const fs::file_status st = fs::status(candidate, ec);
    if (ec) {
      say_left_out(candidate, ec);
      continue;
    }
    const bool is_file = fs::is_regular_file(st);
    if (!is_file && !fs::is_directory(st)) {
      log::warn("mods: {} is left out: it is not a regular file", platform::path_utf8(candidate));
      continue;
    }
    const bool is_dir = !is_file && dump_is_file && archive;
    if (!is_file && !is_dir) continue;
    // Served, a file the game cannot open would stand in for the dump's as "not found".
    if (is_file && !opens(candidate)) continue;
    if (is_file) {
      result = candidate;
      overlays.clear();
    } else {
      overlays.push_back(candidate);
    }
  }
}

// The cache file of the archive rebuilt with the overlay folders, or `source` when it cannot be
// rebuilt. `lasting` turns false when that came of a failed read, which a later open may not meet.
fs::path rebuild(std::string_view relative, const fs::path& source, const std::vector<fs::path>& overlays,
                 bool& lasting) {
  std::error_code ec;
  const fs::path cache = cache_file_path(relative);
  fs::create_directories(cache.parent_path(), ec);
  auto fail = [&](const std::string& why) {
    log::warn("mods: {} could not be rebuilt ({})", relative, why);
    return source;
  };
  const auto size = fs::file_size(source, ec);
  if (!ec && size > kArchiveMax) return fail(fmt::format("it is larger than {} bytes", kArchiveMax));
  const std::optional<std::vector<u8>> in = read_file_capped(source, kArchiveMax);
  if (!in) {
    // Rebuilt from no bytes, the archive would be served empty; the game opens the file itself
    // and meets the read's error, as it does without the mod.
    lasting = false;
    return fail("it cannot be read");
  }
  std::vector<u8> out;
  std::string reason;
  if (!rebuild_archive(*in, overlays, out, reason)) return fail(reason);
  // A unique temporary file renamed into place: two threads rebuilding one archive, or a
  // failed write, never leave a torn cache file.
  if (const int err = platform::replace_file_contents(cache, out)) {
    std::string why = platform::system_error_message(err);
    return fail(why.empty() ? fmt::format("error {}", err) : why);
  }
  log::info("mods: {} rebuilt with {} mod folder(s)", relative, overlays.size());
  return cache;
}

fs::path overlay_entry(std::string_view relative, const fs::path& dump_path) {
  return resolve_content_path(relative, dump_path);
}
}  // namespace

bool is_archive_name(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view ext : {".szs", ".sarc", ".pack", ".arc"})
    if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) return true;
  return false;
}

fs::path cache_file_path(std::string_view relative) {
  std::string name(relative);
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  // The hash keeps "a/b" and "a_b" apart.
  return mods_dir() / ".cache" / platform::utf8_path(fmt::format("{}_{:08x}", name, fnv1a(relative)));
}

fs::path resolve_content_path(std::string_view relative, const fs::path& dump_path) {
  internal::State& s = state();
  u64 generation;
  {
    std::lock_guard lock(s.mutex);
    auto it = s.content_cache.find(std::string(relative));
    if (it != s.content_cache.end()) return it->second;
    generation = s.generation;
  }
  fs::path result = dump_path;
  std::vector<fs::path> overlays;
  serve_content(relative, dump_path, result, overlays);
  bool lasting = true;
  if (overlays.empty()) {
    if (result != dump_path) log::info("mods: {} replaced", relative);
  } else {
    result = rebuild(relative, result, overlays, lasting);
  }
  if (internal::ResolutionHook hook = internal::g_resolution_hook.load()) hook(relative);
  if (lasting) store(relative, result, generation);
  return result;
}

void start() {
  hle::set_content_overlay(&overlay_entry);
  apply_settings();
}
}  // namespace ks::mods
