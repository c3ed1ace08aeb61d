// Guest file-system paths: the console's volumes (/vol/content, /vol/code, /vol/meta and
// /vol/save) mapped onto the game folder and the save folder, with the mods' content overlay.
// A guest path is outside input: a path whose names would leave its folder (parent
// components, absolute remainders, drive names, NUL bytes) is unmapped, as is the playtest
// marker in the save folder. A link the user made in a folder is followed wherever it leads.
// Opens nothing, caches nothing.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/types.h"

namespace ks::hle {
// The file to open for a content-relative path ('/' separators) whose dump file is
// dump_path: a mod's replacement, a rebuilt archive, or dump_path unchanged.
using ContentOverlay = std::filesystem::path (*)(std::string_view content_relative,
                                                 const std::filesystem::path& dump_path);
// The mods subsystem installs its overlay at start-up; null (the default) reads the dump.
void set_content_overlay(ContentOverlay overlay);

// The remainder after prefix and its one following '/'; nothing when the path is not on
// that volume. Byte-exact: case matters.
std::optional<std::string> strip_volume(std::string_view path, std::string_view prefix);

// The host path of a guest path; empty when the path is unmapped or refused.
std::filesystem::path map_guest_path(std::string_view guest_path);

// "/vol/save/common" (slot 255) or "/vol/save/user{:02X}", then the sub-path read from guest
// memory without its leading '/' (address 0: none).
std::string save_guest_path(u8 slot, u32 sub_path_address);

// True for a directory entry the guest must not see (the playtest marker of the save folder).
bool hidden_from_guest(const std::filesystem::path& entry);

// True when path, with symbolic links resolved, lies inside root (or is root itself).
bool stays_inside(const std::filesystem::path& path, const std::filesystem::path& root);
}  // namespace ks::hle
