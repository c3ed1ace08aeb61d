// Checking that a folder is the user's dump of the supported edition: the main module is
// there, meta.xml names the right title, and the main module is the supported revision.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "host/game_identity.h"

namespace ks {
// Empty when usable, else one or two sentences for the user.
std::string validate_game_folder(const std::filesystem::path& folder);
std::string validate_game_folder(const std::filesystem::path& folder, const GameIdentity& id);
// The dump a folder the user named holds, and why it is refused (empty when usable): the folder
// itself when code/ostra.rpx is in it, else the first of its sub-folders (by name) that passes.
// When none passes, the folder itself, with each sub-folder that has a main module and its reason.
struct GameRoot {
  std::filesystem::path folder;
  std::string why;
};
GameRoot check_game_folder(const std::filesystem::path& folder);
GameRoot check_game_folder(const std::filesystem::path& folder, const GameIdentity& id);
// What a dump is told by a build configured without the game's identity.
std::string no_identity_message();
std::string read_meta_tag(std::string_view xml, std::string_view tag);
// 40 lower-case hex digits, or empty when the file cannot be read.
std::string sha1_file_hex(const std::filesystem::path& file);
}  // namespace ks
