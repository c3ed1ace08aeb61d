// Unbuffered handles and 64-bit stream positions, on both systems.
#include "platform/file_handle.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace platform = ks::platform;

namespace {
// Writes files in fresh temporary folders through raw handles and C streams, then reads them back
// by another route to show that the bytes arrived unchanged. A handle or stream keeps one position
// that writes, reads, seeks and cuts share, so the steps within a test depend on their order.
// Opens that must fail give back kNoFile or a null stream. Names outside ASCII, line ends and
// positions beyond 32 bits are cases where systems commonly differ.
TEST(PlatformFileHandle, WritesReadsSeeksAndCutsBytesUnchanged) {
  ks::test::TempDir dir;
  const fs::path file = dir.path() / fs::path(u8"セーブ Zoë.bin");
  platform::FileHandle f = platform::create_file(file);
  ASSERT_NE(f, platform::kNoFile);
  // 24 bytes without the closing zero. The pair \r\n, the lone \n and the 0x1a byte are what a
  // Windows text mode would change or take for the end.
  const char data[] = "line one\r\nline two\n\x1a end";
  ASSERT_EQ(platform::write_file(f, data, sizeof data - 1), s64(sizeof data - 1));
  EXPECT_EQ(platform::file_size(f), std::optional<u64>(sizeof data - 1));
  ASSERT_TRUE(platform::seek_file(f, 5));
  char buf[64] = {};
  ASSERT_EQ(platform::read_file(f, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "one");
  // Cuts where the read stopped: 5 + 3 leaves the position at 8, which keeps "line one".
  ASSERT_TRUE(platform::truncate_at_position(f));
  EXPECT_EQ(platform::file_size(f), std::optional<u64>(8));
  // Reading past the end stops there.
  ASSERT_TRUE(platform::seek_file(f, 6));
  EXPECT_EQ(platform::read_file(f, buf, sizeof buf), 2);
  platform::close_file(f);
  EXPECT_EQ(ks::test::read_text(file), "line one");

  platform::FileHandle again = platform::open_existing_file(file, false);
  ASSERT_NE(again, platform::kNoFile);
  EXPECT_EQ(platform::read_file(again, buf, sizeof buf), 8);
  platform::close_file(again);
}

TEST(PlatformFileHandle, FoldersAndMissingFilesAreNoFiles) {
  ks::test::TempDir dir;
  EXPECT_EQ(platform::open_existing_file(dir / "missing", false), platform::kNoFile);
  EXPECT_EQ(platform::open_existing_file(dir.path(), false), platform::kNoFile);
  EXPECT_EQ(platform::open_existing_file(dir.path(), true), platform::kNoFile);
  EXPECT_EQ(platform::open_read_stream(dir.path()), nullptr);
  EXPECT_EQ(platform::open_stream(dir.path(), "r"), nullptr);
}

// Modes outside the portable letters are refused rather than passed to the C library.
TEST(PlatformFileHandle, StreamModesTable) {
  ks::test::TempDir dir;
  // The refused rows hold malformed modes and extensions such as 't' and 'ccs=', which some C
  // libraries accept and which would bring text translation back.
  const struct {
    const char* mode;
    bool opens;
  } cases[] = {{"w", true}, {"wb", true}, {"w+", true}, {"w+b", true}, {"wb+", true}, {"a", true},
               {"r", true}, {"", false},  {"x", false}, {"rbb", false}, {"r++", false}, {"w,ccs=UTF-8", false},
               {"rt", false}};
  ks::test::write_text(dir / "f.txt", "x");
  for (const auto& c : cases) {
    std::FILE* f = platform::open_stream(dir / "f.txt", c.mode);
    EXPECT_EQ(f != nullptr, c.opens) << c.mode;
    if (f) std::fclose(f);
  }
}

// A new file only: an existing file keeps its bytes, a folder and a missing folder give nothing.
TEST(PlatformFileHandle, NewStreamsAreMadeOnlyWhereNothingIs) {
  ks::test::TempDir dir;
  const fs::path file = dir.path() / fs::path(u8"neu é.bin");
  std::FILE* f = platform::create_new_stream(file);
  ASSERT_NE(f, nullptr);
  std::fwrite("a\nb", 1, 3, f);
  std::fclose(f);
  EXPECT_EQ(ks::test::read_text(file), "a\nb");
  EXPECT_EQ(platform::create_new_stream(file), nullptr);
  // Read again to show that the refused call did not empty the file.
  EXPECT_EQ(ks::test::read_text(file), "a\nb");
  EXPECT_EQ(platform::create_new_stream(dir.path()), nullptr);
  EXPECT_EQ(platform::create_new_stream(dir / "missing" / "f.bin"), nullptr);
}

TEST(PlatformFileHandle, StreamsKeepBytesAndSeekPastFourGigabytesOfAddress) {
  ks::test::TempDir dir;
  std::FILE* f = platform::open_stream(dir / "s.bin", "w+");
  ASSERT_NE(f, nullptr);
  // No line-end translation, even in a mode without 'b'.
  std::fwrite("a\nb", 1, 3, f);
  ASSERT_TRUE(platform::sync_stream(f));
  ASSERT_TRUE(platform::stream_seek_end(f));
  EXPECT_EQ(platform::stream_tell(f), std::optional<u64>(3));
  // C asks for a seek or flush between writing and reading an update stream; this one also lands
  // on the newline at offset 1.
  ASSERT_TRUE(platform::stream_seek(f, 1));
  EXPECT_EQ(std::fgetc(f), '\n');
  std::fclose(f);
  EXPECT_EQ(ks::test::read_text(dir / "s.bin"), "a\nb");
  std::FILE* r = platform::open_read_stream(dir / "s.bin");
  ASSERT_NE(r, nullptr);
  // A position beyond 32 bits is accepted on a stream (sparse reads come back empty).
  EXPECT_TRUE(platform::stream_seek(r, 5ull << 30));
  // 5 << 30 is 5368709120; cut to 32 bits it would come back as 1073741824.
  EXPECT_EQ(platform::stream_tell(r), std::optional<u64>(5ull << 30));
  std::fclose(r);
}
}  // namespace
