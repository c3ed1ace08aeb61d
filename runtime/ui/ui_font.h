// The one TrueType font of the menu and the overlays: the console's shared font from the
// companion installation when it has one, else the system's UI font. Read once and kept.
#pragma once
#include <filesystem>
#include <optional>
#include <vector>

#include "base/types.h"

namespace ks::ui {
// The first call loads (GPU thread); later calls return the same bytes. Ends the process
// through the fatal path when neither file reads.
const u8* load_font_file(s32& size);
// <companion>/resources/sharedFonts/CafeStd.ttf when a companion installation is known and
// something exists there.
std::optional<std::filesystem::path> find_shared_font();
std::optional<std::filesystem::path> find_shared_font(const std::optional<std::filesystem::path>& companion);
// The system UI font tried second.
std::filesystem::path system_font_path();

// One load from the given places into `out`, as load_font_file does it: false when neither
// gave a byte (the caller ends the process).
bool read_font_file(const std::optional<std::filesystem::path>& shared, const std::filesystem::path& fallback,
                    std::vector<u8>& out);
// read_font_file, ending the process through the fatal path, naming the fallback, when it fails.
void read_font_file_or_fail(const std::optional<std::filesystem::path>& shared, const std::filesystem::path& fallback,
                            std::vector<u8>& out);
}  // namespace ks::ui
