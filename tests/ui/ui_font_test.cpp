// Finding and reading the UI font.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "ui/ui_font.h"

namespace {
namespace fs = std::filesystem;

// A missing root and a root without the font both give an empty lookup result. The reader accepts
// that empty result and takes the fallback path instead.
TEST(UiFont, SharedFontAsFileAsFolderAndMissing) {
  ks::test::TempDir dir;
  const fs::path fonts = dir / "resources/sharedFonts";
  fs::create_directories(fonts);
  const fs::path fallback = dir / "fallback.ttf";
  ks::test::write_text(fallback, "FALLBACK");
  std::vector<u8> bytes;

  EXPECT_FALSE(ks::ui::find_shared_font(std::nullopt));
  EXPECT_FALSE(ks::ui::find_shared_font(dir.path()));
  ASSERT_TRUE(ks::ui::read_font_file(ks::ui::find_shared_font(dir.path()), fallback, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "FALLBACK");

  // The lookup still answers when a folder bears the font's name, so a found path is no promise of
  // a readable file. The reader has to notice this itself and use the fallback.
  fs::create_directory(fonts / "CafeStd.ttf");
  const auto folder = ks::ui::find_shared_font(dir.path());
  ASSERT_TRUE(folder);
  ASSERT_TRUE(ks::ui::read_font_file(folder, fallback, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "FALLBACK");

  fs::remove(fonts / "CafeStd.ttf");
  ks::test::write_text(fonts / "CafeStd.ttf", "SHARED");
  // The reader names the font it used on stderr, so the capture must begin before the call.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(ks::ui::read_font_file(ks::ui::find_shared_font(dir.path()), fallback, bytes));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "SHARED");
  EXPECT_NE(err.find("UI font: " + (fonts / "CafeStd.ttf").string()), std::string::npos);

  // With neither a shared font nor a fallback file the reader returns false.
  EXPECT_FALSE(ks::ui::read_font_file(std::nullopt, dir / "none.ttf", bytes));
}

TEST(UiFont, LoadsOnceAndKeepsTheBytes) {
  s32 a = 0, b = 0;
  const u8* first = ks::ui::load_font_file(a);
  EXPECT_GT(a, 0);
  // The same pointer from a second call shows that the bytes are held, not read again. The size is
  // still written on that call, since b starts at 0.
  EXPECT_EQ(ks::ui::load_font_file(b), first);
  EXPECT_EQ(a, b);
}

TEST(UiFontDeathTest, NoFontIsFatalNamingTheFile) {
  // The threadsafe style runs the test program afresh for the child, so threads already running
  // here cannot upset it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::vector<u8> bytes;
        ks::ui::read_font_file_or_fail(std::nullopt, "/nonexistent/DejaVuSans.ttf", bytes);
      },
      testing::ExitedWithCode(1), "Could not load the Windows UI font \\(/nonexistent/DejaVuSans.ttf\\)");
}
}  // namespace
