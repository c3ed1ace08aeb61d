// The build page of the setup window: runs the game module's build and shows its progress,
// its failure with "Try again", or ends when the module is built.
#pragma once
#include <filesystem>
#include <string>

#include "shell/module_build.h"

namespace ks::setup {
// True when the module was built; returns only after the build thread has finished.
bool build_screen(const std::filesystem::path& game_folder, const std::string& reason);
f64 build_fraction(const game_module::BuildProgress& p, f64 elapsed_seconds);
// The page's intro: the reason as a sentence, then the explanation.
std::string build_intro(const std::string& reason);
// The status line of a running build.
std::string build_status(const game_module::BuildProgress& p, f64 elapsed_seconds);
}  // namespace ks::setup
