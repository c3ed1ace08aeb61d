// The one conversion between UTF-8 text and paths: a name beyond ASCII names the file it
// spells on both systems, and text or names that are not valid become U+FFFD on Windows,
// never an exception or another separator.
#include "platform/utf8_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
using ks::platform::generic_path_utf8;
using ks::platform::path_utf8;
using ks::platform::utf8_path;

namespace {
TEST(Utf8Path, SpellsTheSameCharactersBothWays) {
  struct Row {
    std::string text;
    std::wstring wide;  // the Windows name
  };
  const Row rows[] = {
      {"", L""},
      {"dump", L"dump"},
      {"J\xC3\xB6rg", L"J\u00F6rg"},
      {"\xE5\xB1\xB1\xE7\x94\xB0", L"\u5C71\u7530"},
      {"\xF0\x9F\x8E\x89", L"\U0001F389"},  // beyond the BMP: a surrogate pair on Windows
      {"C:\\Users\\J\xC3\xB6rg/\xE5\xB1\xB1\xE7\x94\xB0 dump", L"C:\\Users\\J\u00F6rg/\u5C71\u7530 dump"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const fs::path p = utf8_path(row.text);
#ifdef _WIN32
    EXPECT_EQ(p.native(), row.wide);
#else
    EXPECT_EQ(p.native(), row.text);
#endif
    EXPECT_EQ(path_utf8(p), row.text);
  }
}

TEST(Utf8Path, GenericTextSeparatesNamesWithSlashes) {
  const fs::path p = utf8_path("content") / utf8_path("J\xC3\xB6rg") / "a.szs";
  EXPECT_EQ(generic_path_utf8(p), "content/J\xC3\xB6rg/a.szs");
#ifdef _WIN32
  EXPECT_EQ(generic_path_utf8(utf8_path("code\\ostra.rpx")), "code/ostra.rpx");
#else
  // A backslash is a character of a Linux name.
  EXPECT_EQ(generic_path_utf8(utf8_path("code\\ostra.rpx")), "code\\ostra.rpx");
#endif
}

// Text from outside (a settings file, a dropped name) may be anything: on Windows each bad
// sequence becomes U+FFFD and the good characters around it stay; an overlong '/' or NUL never
// becomes one. On Linux the bytes are the name.
TEST(Utf8Path, InvalidTextNeverThrowsNorMakesASeparator) {
  const std::string rows[] = {
      "a\xC3",          // cut short
      "a\xFFz",         // never in UTF-8
      "a\x80z",         // a continuation byte alone
      "a\xED\xA0\x80z",  // an encoded surrogate
      "a\xC0\xAFz",     // '/' in an overlong form
      "a\xC0\x80z",     // NUL in an overlong form
  };
  for (const std::string& text : rows) {
    SCOPED_TRACE(::testing::PrintToString(text));
    fs::path p;
    ASSERT_NO_THROW(p = utf8_path(text));
#ifdef _WIN32
    const std::wstring& name = p.native();
    EXPECT_NE(name.find(L'\uFFFD'), std::wstring::npos);
    EXPECT_EQ(name.front(), L'a');
    EXPECT_EQ(name.find_first_of(std::wstring(L"/\\\0", 3)), std::wstring::npos);
    std::string back;
    ASSERT_NO_THROW(back = path_utf8(p));
    EXPECT_NE(back.find("\xEF\xBF\xBD"), std::string::npos);
#else
    EXPECT_EQ(p.native(), text);
    EXPECT_EQ(path_utf8(p), text);
#endif
  }
}

#ifdef _WIN32
// A Windows name may hold a lone surrogate, which no UTF-8 text spells.
TEST(Utf8Path, ALoneSurrogateInAWindowsNameIsShownAsReplacement) {
  const fs::path p(std::wstring{L'a', wchar_t(0xD800), L'b'});
  std::string text;
  ASSERT_NO_THROW(text = path_utf8(p));
  EXPECT_EQ(text, "a\xEF\xBF\xBD" "b");
  ASSERT_NO_THROW(text = generic_path_utf8(p / L"c"));
  EXPECT_EQ(text, "a\xEF\xBF\xBD" "b/c");
}
#endif

// A file made under a name beyond ASCII is found by the system under the same name.
TEST(Utf8Path, AFileMadeByItsTextIsListedUnderIt) {
  ks::test::TempDir dir;
  const std::string folder = "J\xC3\xB6rg \xE5\xB1\xB1\xE7\x94\xB0", file = "\xF0\x9F\x8E\x89.bin";
  fs::create_directories(dir.path() / utf8_path(folder));
  { std::ofstream(dir.path() / utf8_path(folder) / utf8_path(file)) << "seed"; }
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    names.push_back(path_utf8(e.path().lexically_relative(dir.path())));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{folder, path_utf8(utf8_path(folder) / utf8_path(file))}));
  EXPECT_EQ(generic_path_utf8(utf8_path(folder) / utf8_path(file)), folder + "/" + file);
}
}  // namespace
