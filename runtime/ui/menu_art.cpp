/*
 * Loads the menu pictures from the game's own archives and serves them as images, textures or
 * textures tinted between two colours. The first lookup runs load_once, which unpacks the outer
 * pack, then the inner archives, and decodes their .bflim members into Store::images. Textures are
 * made on first request and cached by name. The public lookups hold the store's mutex throughout,
 * and load_once relies on its caller holding it.
 */
#include "ui/menu_art.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>

#include "core/log.h"
#include "core/paths.h"
#include "platform/env.h"
#include "platform/utf8_path.h"
#include "ui/overlay_host.h"

namespace ks::menu_art {
namespace fs = std::filesystem;

namespace {
constexpr const char* kInnerArchives[] = {"SequenceOption_00.szs", "MenuBtns_00.szs", "BtnOption_00.szs"};

struct Store {
  std::mutex mutex;
  bool loaded = false;
  bool available = false;
  std::map<std::string, Image> images;
  // Holds plain names and tint keys together. A null entry records that no texture could be had,
  // so the work is not repeated.
  std::map<std::string, void*> textures;
  std::optional<fs::path> game_folder;  // tests
};
Store& store() {
  static Store* s = new Store;  // textures and images live for the process
  return *s;
}

bool ends_with(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

void dump_images(const fs::path& folder, const std::map<std::string, Image>& images) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (const auto& [name, img] : images) {
    // An uncompressed 32-bit TGA header with sizes low byte first: a width of 640 is stored as
    // 0x80, 0x02. 0x28 means eight alpha bits and the top row first.
    u8 header[18] = {};
    header[2] = 2;
    header[12] = u8(img.width), header[13] = u8(img.width >> 8);
    header[14] = u8(img.height), header[15] = u8(img.height >> 8);
    header[16] = 32;
    header[17] = 0x28;
    std::vector<u8> bgra(img.pixels.size());
    // TGA keeps blue first, so red and blue change places. Adding 3 to i, rather than taking it
    // from the size, keeps an empty image from wrapping round.
    for (std::size_t i = 0; i + 3 < img.pixels.size(); i += 4) {
      bgra[i] = img.pixels[i + 2], bgra[i + 1] = img.pixels[i + 1];
      bgra[i + 2] = img.pixels[i], bgra[i + 3] = img.pixels[i + 3];
    }
    std::ofstream out(folder / platform::utf8_path(name + ".tga"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(bgra.data()), std::streamsize(bgra.size()));
  }
}

void load_once(Store& s) {
  if (s.loaded) return;
  // Set before the read, so a failed load is not tried again at every lookup.
  s.loaded = true;
  const fs::path game = s.game_folder ? *s.game_folder : paths().game;
  const auto pack = read_sarc(yaz0_decompress(read_file(game / kPackPath)));
  if (pack.empty()) {
    log::warn("menu art: {} not readable; using plain styling", kPackPath);
    return;
  }
  for (const char* inner : kInnerArchives) {
    auto it = pack.find(inner);
    if (it == pack.end()) continue;
    for (const auto& [member, bytes] : read_sarc(yaz0_decompress(it->second))) {
      if (member.size() <= 5 || !ends_with(member, ".bflim")) continue;
      Image img;
      // Images that share a short name replace one another, so the archive listed later in
      // kInnerArchives wins.
      if (decode_bflim(bytes, img)) s.images[image_name(member)] = std::move(img);
    }
  }
  s.available = !s.images.empty();
  log::info("menu art: {} textures from the game's options screen", s.images.size());
  if (auto dir = platform::get_env("KS_DUMP_UI_ART")) dump_images(platform::utf8_path(*dir), s.images);
}

void* make_texture(const Image& img, const std::vector<u8>& pixels) {
  return overlay::host().create_texture_rgba(pixels.data(), img.width, img.height);
}
}  // namespace

std::string image_name(const std::string& member) {
  const std::size_t slash = member.rfind('/');
  std::string base = slash == std::string::npos ? member : member.substr(slash + 1);
  // Cuts at the first '^' or '.', so "timg/Btn_00^l.bflim" becomes "Btn_00"; a name with neither
  // is kept whole.
  return base.substr(0, base.find_first_of("^."));
}

// Eight fixed digits per colour keep the pairs apart: "Btn" with 0xff0000ff and 0x10 gives
// "Btn#ff0000ff00000010".
std::string tint_key(const std::string& name, u32 a, u32 b) { return fmt::format("{}#{:08x}{:08x}", name, a, b); }

void tint_pixels(std::vector<u8>& rgba, u32 a, u32 b) {
  float ac[4], bc[4];
  for (int k = 0; k < 4; ++k) ac[k] = float((a >> (8 * k)) & 0xFF), bc[k] = float((b >> (8 * k)) & 0xFF);
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    // Red is the blend weight, 0 giving a and 255 giving b, and must be read before the loop below
    // overwrites it. The lowest byte of a colour is red: from 32 to 224, a weight of 128 gives
    // 128.
    const float t = float(rgba[i]) / 255.0f;
    for (int k = 0; k < 3; ++k) rgba[i + k] = u8(std::fma(bc[k] - ac[k], t, ac[k]) + 0.5f);
    // The blended alpha scales the pixel's own, so clear pixels stay clear whatever the colours.
    const float alpha = (ac[3] + (bc[3] - ac[3]) * t) * float(rgba[i + 3]) / 255.0f;
    rgba[i + 3] = u8(alpha + 0.5f);
  }
}

bool available() {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  load_once(s);
  return s.available;
}

bool ensure_loaded() { return available(); }

const Image* image(const std::string& name) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  load_once(s);
  auto it = s.images.find(name);
  // The pointer is used after the lock is released. It stays good because the map is not changed
  // after loading, until reset_for_test clears it.
  return it == s.images.end() ? nullptr : &it->second;
}

void* texture(const std::string& name) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  load_once(s);
  if (auto it = s.textures.find(name); it != s.textures.end()) return it->second;
  void* tex = nullptr;
  if (auto it = s.images.find(name); it != s.images.end()) tex = make_texture(it->second, it->second.pixels);
  s.textures[name] = tex;
  return tex;
}

void* tinted_texture(const std::string& name, u32 a, u32 b) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  load_once(s);
  // Without art every answer is null; the menu asks several times a frame.
  if (!s.available) return nullptr;
  const std::string key = tint_key(name, a, b);
  if (auto it = s.textures.find(key); it != s.textures.end()) return it->second;
  void* tex = nullptr;
  if (auto it = s.images.find(name); it != s.images.end()) {
    // Tints a copy, since the stored image serves the plain texture and other colour pairs.
    std::vector<u8> pixels = it->second.pixels;
    tint_pixels(pixels, a, b);
    tex = make_texture(it->second, pixels);
  }
  // Each colour pair keeps its own entry for the life of the process, so colours that change every
  // frame would add a texture each time.
  s.textures[key] = tex;
  return tex;
}

// Pointers from image() end here. The next lookup loads again, from game_folder instead of the
// configured path.
void reset_for_test(const fs::path& game_folder) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  s.loaded = s.available = false;
  s.images.clear();
  s.textures.clear();
  s.game_folder = game_folder;
}
}  // namespace ks::menu_art
