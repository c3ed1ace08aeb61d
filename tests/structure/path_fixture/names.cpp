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
  const fs::path* held = &folder;
  auto through = held->string();  // flagged
  auto through_u8 = held -> u8string();  // flagged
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

// Narrow text variables, known by their declarations in the file, where a path is taken.
struct Plan {
  std::string folder;
  void join(const fs::path& base) const { use(base / folder); }  // flagged
};

void variables(const std::string& text, std::string_view view, const char* name, const fs::path& dir) {
  std::FILE* global = ::fopen(text.c_str(), "rb");  // flagged
  std::ifstream f(text);  // flagged
  std::ofstream o(name, std::ios::binary);  // flagged
  bool there = fs::exists(text);  // flagged
  std::error_code ec;
  fs::create_directories(view, ec);  // flagged
  std::filesystem::copy_file(dir / "a", name, ec);  // flagged
  fs::path joined = dir / text;  // flagged
  fs::path piece = dir / text.substr(1) / "x";  // flagged
  fs::path first = text / dir;  // flagged
  fs::path grown = dir;
  grown /= view;  // flagged
  char buffer[64] = {};
  fs::path from_buffer = dir / buffer;  // flagged
  std::string local = text + ".bak";
  use(fs::is_regular_file(local));  // flagged
  for (const std::string& sub : {text}) use(dir / sub);  // flagged
  auto each = [&](const std::string& part) { return fs::exists(dir / part); };  // flagged

  // The same through the layer, paths of path type, and names that only look narrow.
  fs::path good = dir / utf8_path(text);
  bool good_there = fs::exists(utf8_path(text));
  std::ifstream by_path(dir / utf8_path(view));
  for (const char* sub : {"code", "content"}) use(dir / sub);
  const char* literal = "meta";
  use(dir / literal);
  {
    const fs::path text = dir / "shadow";
    use(fs::exists(text));
    use(dir / text);
  }
  int count = 4, half = count / 2;
  fs::path native = dir / name;  // native text
  fs::filesystem_error error(text, dir, ec);
  (void)global, (void)there, (void)joined, (void)piece, (void)first, (void)from_buffer, (void)good, (void)good_there;
  (void)each, (void)half, (void)native;
}

void later(const fs::path& text, const fs::path& dir) { use(fs::exists(text)); use(dir / text); }
