// The game's own options-screen art for the styled menu: readers for Yaz0, SARC and BFLIM
// (byte buffers in, empty or false out, never a throw) and the store that loads the images
// from the user's dump once and hands out ImGui textures of them, plain or tinted.
#pragma once
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/types.h"

namespace ks::menu_art {
struct Image {
  u32 width = 0;
  u32 height = 0;
  std::vector<u8> pixels;  // RGBA8, rows top to bottom
};

// An image whose RGBA8 pixels would pass this many bytes is refused.
inline constexpr u64 kMaxImageBytes = 256ull << 20;
inline constexpr const char* kPackPath = "content/Common/Pack/permanent_2d_UsEnglish.pack";

// The whole file; empty when it cannot be read whole (logged, unless it is missing).
std::vector<u8> read_file(const std::filesystem::path& path);
// The input unchanged unless it is at least 16 bytes and starts with "Yaz0".
std::vector<u8> yaz0_decompress(const std::vector<u8>& bytes);
// Empty when the input is no readable archive; members with bad bounds are left out.
std::map<std::string, std::vector<u8>> read_sarc(const std::vector<u8>& bytes);
// False, leaving `out` untouched, for a damaged header or an unsupported format.
bool decode_bflim(const std::vector<u8>& file, Image& out);
// "Button_00" for "timg/Button_00^l.bflim".
std::string image_name(const std::string& member);
// Colour a where red is 0 to colour b where red is 255, alpha scaled by the pixel's.
void tint_pixels(std::vector<u8>& rgba, u32 a, u32 b);
std::string tint_key(const std::string& name, u32 a, u32 b);

// Each takes the store's mutex and loads once (GPU thread).
bool available();
bool ensure_loaded();
const Image* image(const std::string& name);
void* texture(const std::string& name);
void* tinted_texture(const std::string& name, u32 a, u32 b);

// Tests: forget everything and load from `game_folder` next time.
void reset_for_test(const std::filesystem::path& game_folder);
}  // namespace ks::menu_art
