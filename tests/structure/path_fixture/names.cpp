// Each line the path check must name ends with "// flagged"; every other line must pass.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/utf8_path.h"

namespace fs = std::filesystem;
using ks::platform::path_utf8;
using ks::platform::utf8_path;

// Function types and declarations that return a path make none.
using Lookup = fs::path (*)(std::string_view relative);
std::function<std::filesystem::path(const std::filesystem::path&)> chooser;
fs::path joined(const fs::path& folder, std::string_view name);
std::filesystem::path from_settings(const std::string& text, int flags = 0);

void examples(const std::string& text, const char* name, const fs::path& folder, const std::wstring& wide) {
  fs::path made = fs::path(text);  // flagged
  fs::path other(name);  // flagged
  const std::filesystem::path braced{text.substr(1)};  // flagged
  auto shown = folder.string();  // flagged
  auto generic = folder.generic_string();  // flagged
  auto u8 = folder.u8string();  // flagged
  auto old = std::filesystem::u8path(text);  // flagged
  std::FILE* f = std::fopen(name, "rb");  // flagged
  std::FILE* g = fopen(text.c_str(), "w");  // flagged
  std::ifstream in(text.c_str());  // flagged
  std::ofstream out(std::string(name) + ".log", std::ios::binary);  // flagged
  fs::path spread(  // flagged
      text);
  fs::path beyond_ascii("J\xC3\xB6rg");  // flagged
  fs::path written_beyond_ascii("Jörg");  // flagged
  fs::path from_u8 = fs::path(std::u8string(u8"x"));  // flagged

  // The forms that keep the characters, and text that only looks like a fault.
  fs::path good = utf8_path(text);
  std::string back = path_utf8(good);
  fs::path empty = fs::path();
  fs::path literal = fs::path("code") / "ostra.rpx";
  fs::path long_form = fs::path("\\\\?\\UNC\\");
  fs::path wide_literal = fs::path(L"J\u00f6rg") / fs::path(u8"J\u00f6rg");
  fs::path joined_wide = fs::path(L"\\\\?\\" + wide);
  fs::path native = fs::path(wide);  // native text
  fs::path copy = folder;
  std::ifstream by_path(folder / "settings.ini");
  std::FILE* h = ks::platform::open_stream(folder / "a.bin", "rb");
  // fs::path(text) in a comment, and "fs::path(text).string() and fopen(name)" in a string.
  const char* message = "fs::path(text).string() then fopen(name)";
  my_fopen(name);
  std::string word = text.substr(0, 1);
  (void)made, (void)other, (void)f, (void)g, (void)h, (void)message;
}
