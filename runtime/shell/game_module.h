// Finding, loading and checking the game module kestrel_game.dll: the export it must have,
// the version and build id it must carry, the symbols it must supply, and the tables it
// hands over. Every refusal is a sentence fragment for the start-up's messages.
#pragma once
#include <filesystem>
#include <string>

#include "base/game_module_abi.h"
#include "base/types.h"
#include "core/loaded_module.h"

namespace ks::game_module {
inline constexpr const char* kModuleFileName = "kestrel_game.dll";

// <local application data>/SFHDRecomp/game_module, or empty when there is no such folder.
std::filesystem::path default_dir();
// KS_GAME_MODULE whenever it is set, else kestrel_game.dll beside the executable when it
// exists, else kestrel_game.dll in default_dir().
std::filesystem::path module_path();

// Empty on success (then `loaded` is filled); otherwise the reason, and nothing stays loaded.
std::string load(const std::filesystem::path& path);

// The runtime's entry points as the module receives them; constant for the whole run.
const RuntimeApi& runtime_api();
// The high frame-rate mode's hook rows come from register_hook_table() (core/loaded_module.h);
// without a registration the module gets only the end row.

// RuntimeApi::indirect_call_miss: the fatal "no recompiled function" error.
[[noreturn]] void indirect_call_miss(GuestContext* ctx, u32 target, u32 from);
}  // namespace ks::game_module
