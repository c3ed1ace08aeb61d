// Whole-file reads: every byte, or a failure; a read error is never taken for the file's end.
#include "platform/whole_file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
namespace platform = ks::platform;

namespace {
TEST(WholeFile, GetsEveryByteOrFailsWithNothingRead) {
  ks::test::TempDir dir;
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 251);
  ks::test::write_text(dir / "big.bin", big);
  ks::test::write_text(dir / "empty", "");
  fs::create_directory(dir / "folder");
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
#endif
  struct Row {
    std::string name;
    fs::path path;
    int error;  // 0, or the failure expected; errors of the system are those of POSIX here
    std::string bytes;
  };
  std::vector<Row> rows = {
      {"a file of several reads", dir / "big.bin", 0, big},
      {"an empty file", dir / "empty", 0, ""},
      {"a folder", dir.path() / "folder", platform::kNotAFile, ""},
  };
#ifndef _WIN32
  rows.push_back({"a missing file", dir / "missing", ENOENT, ""});
  // A regular file whose read at offset 0 fails with EIO, as a failing disk's does.
  rows.push_back({"a file whose read fails", "/proc/self/mem", EIO, ""});
  // Opening a pipe for reading must not wait for a writer.
  rows.push_back({"a named pipe", dir / "pipe", platform::kNotAFile, ""});
#endif
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = "left from before";
    std::vector<u8> bytes = {1, 2, 3};
    EXPECT_EQ(platform::read_whole_file(row.path, text), row.error);
    EXPECT_EQ(platform::read_whole_file(row.path, bytes), row.error);
    EXPECT_EQ(text, row.bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), row.bytes);
    if (row.error != 0) {
      EXPECT_FALSE(platform::read_error_text(row.error).empty());
    }
  }
  EXPECT_TRUE(platform::is_missing_file(platform::read_whole_file(dir / "missing", big)));
  EXPECT_FALSE(platform::is_missing_file(platform::kNotAFile));
}

#ifndef _WIN32
// Files the kernel makes as they are read: one showing no size is read to its end, one showing
// a size it does not hold is not whole.
TEST(WholeFile, AFileThatShowsNoSizeIsReadToItsEndAndOneThatComesShortFails) {
  std::string status;
  ASSERT_EQ(platform::read_whole_file("/proc/self/status", status), 0);
  EXPECT_NE(status.find("Pid:"), std::string::npos);
  const fs::path shown_larger = "/sys/devices/system/cpu/online";  // shows 4096 bytes, holds a line
  std::error_code ec;
  if (fs::file_size(shown_larger, ec) <= 16 || ec) GTEST_SKIP() << shown_larger << " shows no size here";
  std::string bytes = "left";
  EXPECT_EQ(platform::read_whole_file(shown_larger, bytes), platform::kNotWhole);
  EXPECT_EQ(bytes, "");
  EXPECT_NE(platform::read_error_text(platform::kNotWhole).find("size"), std::string::npos);
  EXPECT_EQ(platform::read_error_text(EIO), "Input/output error");
}
#endif
}  // namespace
