/*
 * Tests the host helpers one group at a time: text trimming and splitting, error texts, queries
 * about the machine and process, folder and path checks, random names and zlib inflation. Pure
 * functions are driven by tables of cases. Those that depend on the system use temporary folders,
 * a separate thread or the support driver, and real machine values are checked only against
 * bounds.
 */
#include "host/platform_utils.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <thread>

#include "driver_run.h"

namespace {
namespace fs = std::filesystem;
using ks::test::TempDir;

TEST(TextHelpers, TrimTable) {
  struct Case {
    std::string text, set, left, right, both;
  };
  // The second column is a set of characters, not a prefix or suffix, so "+-" strips both signs in
  // whatever order they come. An empty set strips nothing.
  const Case cases[] = {
      {"", " ", "", "", ""},
      {"   ", " ", "", "", ""},
      {"xxaxbxx", "x", "axbxx", "xxaxb", "axb"},
      {"-+a+-", "+-", "a+-", "-+a", "a"},
      {"abc", "", "abc", "abc", "abc"},
      {"abc", "xyz", "abc", "abc", "abc"},
  };
  for (const auto& c : cases) {
    // Each function gets its own copy because the trims change their argument; the views below are
    // narrowed the same way and leave c.text alone.
    std::string l = c.text, r = c.text, b = c.text;
    EXPECT_EQ(TrimLeft(l, c.set), c.left) << c.text;
    EXPECT_EQ(TrimRight(r, c.set), c.right) << c.text;
    EXPECT_EQ(Trim(b, c.set), c.both) << c.text;
    std::string_view lv = c.text, rv = c.text, bv = c.text;
    EXPECT_EQ(TrimLeft(lv, c.set), c.left) << c.text;
    EXPECT_EQ(TrimRight(rv, c.set), c.right) << c.text;
    EXPECT_EQ(Trim(bv, c.set), c.both) << c.text;
  }
  std::string s = "  x";
  EXPECT_EQ(&TrimLeft(s, " "), &s) << "trims in place and returns the same object";
}

TEST(TextHelpers, TrimWhitespaceUsesTheSixCBlanks) {
  EXPECT_EQ(TrimWhitespaceLeft("\t\n\v\f\r a b \t"), "a b \t");
  EXPECT_EQ(TrimWhitespaceRight("\t a b \t\n\v\f\r "), "\t a b");
  // A zero byte is not a blank, so it stays and also shields what follows. The explicit length
  // keeps the literal from ending at it.
  EXPECT_EQ(TrimWhitespaceLeft(std::string("\0a", 2)), std::string("\0a", 2));
}

TEST(TextHelpers, SplitTable) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  // There is one more piece than there are separators: ",," gives three empty pieces, and an empty
  // text gives one.
  const Case cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {"a,", {"a", ""}},
      {",a", {"", "a"}},
      {",,", {"", "", ""}},
      {"one,,three", {"one", "", "three"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitStrings(c.text, ','), c.pieces) << c.text;
    auto views = SplitViews(c.text, ',');
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), c.pieces) << c.text;
  }
}

TEST(ErrorTexts, SystemTextOrCode) {
  EXPECT_EQ(Win32ErrorText(0), "");
  EXPECT_EQ(Win32ErrorText(ENOENT), "Error: No such file or directory");
  // A code the system has no text for is shown in hexadecimal: 99999 is 0x1869f.
  EXPECT_EQ(Win32ErrorText(99999), "Error code: 0x1869f");
}

TEST(ErrorTexts, ExceptionAndErrorCodeTextsLeadWithTheLastError) {
  const std::runtime_error e("boom");
  const auto code = std::make_error_code(std::errc::permission_denied);
  // The texts below start with the one for errno when it isn't 0, so a value left by earlier code
  // would change them.
  errno = 0;
  EXPECT_EQ(LastErrorText(), "");
  EXPECT_EQ(ExceptionText(e), "boom");
  EXPECT_EQ(ErrorCodeText(code), code.message());
  errno = ENOENT;
  EXPECT_EQ(ExceptionText(e), "Error: No such file or directory\nboom");
  // Set again for each call, because errno may not survive the one before.
  errno = ENOENT;
  EXPECT_EQ(ErrorCodeText(code), "Error: No such file or directory\n" + code.message());
}

TEST(HostQueries, PhysicalCoreRule) {
  struct Case {
    u32 threads, cores, expected;
  };
  // The core count is believed only if it is at least 1 and no more than the thread count.
  // Otherwise the thread count is used: 0 cores of 8 threads gives 8, and 6 cores of 4 threads
  // gives 4.
  const Case cases[] = {{16, 8, 8}, {4, 4, 4}, {8, 0, 8}, {4, 6, 4}, {1, 1, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(ChoosePhysicalCoreCount(c.threads, c.cores), c.expected)
        << c.threads << " threads, " << c.cores << " cores";
  const u32 n = PhysicalCoreCount();
  EXPECT_GE(n, 1u);
  EXPECT_LE(n, std::thread::hardware_concurrency());
  EXPECT_EQ(PhysicalCoreCount(), n);
}

TEST(HostQueries, ThreadNameIsCutTo15Bytes) {
  std::string got;
  // Naming a thread of its own leaves the test thread's name alone. Linux keeps 16 bytes for a
  // name with its terminator, so 15 remain.
  std::thread t([&] {
    SetCurrentThreadName("plCacheCompilerWorker");
    char buf[64] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    got = buf;
  });
  t.join();
  EXPECT_EQ(got, "plCacheCompiler");
}

TEST(HostQueries, VersionComparisons) {
  struct Case {
    u32 major, minor;
    bool win81, win10;
  };
  // Major is compared before minor: 5.9 is older than 6.3 despite the larger minor, and 7.0 is
  // newer than 8.1's 6.3 but still below 10.
  const Case cases[] = {{6, 2, false, false}, {6, 3, true, false}, {10, 0, true, true},
                        {5, 9, false, false}, {7, 0, true, false}, {11, 0, true, true}};
  for (const auto& c : cases) {
    const HostVersion v{c.major, c.minor};
    EXPECT_EQ(HostIsWindows81OrNewer(v), c.win81) << c.major << "." << c.minor;
    EXPECT_EQ(HostIsWindows10OrNewer(v), c.win10) << c.major << "." << c.minor;
  }
  EXPECT_GT(HostOsVersion().major, 0u);
}

TEST(HostQueries, ParentProcessImageIsTheTestProgram) {
  TempDir dir;
  auto r = ks::test::run_support_driver(dir, {"parent"});
  ASSERT_EQ(r.exit_code, 0);
  // The driver prints the program of its parent, so this holds only while the helper starts it
  // directly, without a shell in between.
  EXPECT_EQ(r.out, fs::read_symlink("/proc/self/exe").string() + "\n");
}

TEST(DirectoryWritable, FilesAndMissingPathsAreNot) {
  TempDir dir;
  ks::test::write_text(dir / "file", "x");
  EXPECT_FALSE(IsDirectoryWritable(dir / "file"));
  EXPECT_FALSE(IsDirectoryWritable(dir / "missing"));
  // Only "file" may be there: the check must neither create the missing folder nor leave a probe
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(DirectoryWritable, WritableFolderIsLeftEmpty) {
  TempDir dir;
  EXPECT_TRUE(IsDirectoryWritable(dir.path()));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(DirectoryWritable, ReadOnlyFolderIsNot) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir dir;
  fs::create_directory(dir / "ro");
  // Without the write permission nothing can be created inside, though the folder can still be
  // listed and entered.
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(IsDirectoryWritable(dir / "ro"));
}

TEST(RelativePaths, WeaklyCanonicalThenLexical) {
  TempDir dir;
  fs::create_directories(dir / "base/a");
  // b.txt doesn't exist. The existing part of the path is resolved on disk and the rest is handled
  // as text, so a missing end is no error.
  EXPECT_EQ(RelativePath(dir / "base/a/../a/b.txt", dir / "base"), fs::path("a/b.txt"));
  EXPECT_EQ(RelativePath(dir / "other/x", dir / "base/a"), fs::path("../../other/x"));
  fs::create_directory_symlink(dir / "base", dir / "link");
  // The link is resolved to base before the comparison; as plain text the result would have been
  // "../link/a/f".
  EXPECT_EQ(RelativePath(dir / "link/a/f", dir / "base"), fs::path("a/f"));
}

TEST(RelativePaths, FailureThrowsOrGivesThePathBack) {
  TempDir dir;
  // The two links point at each other, so resolving either fails with a real filesystem error, not
  // merely a missing path.
  fs::create_symlink(dir / "loop_b", dir / "loop_a");
  fs::create_symlink(dir / "loop_a", dir / "loop_b");
  const auto looping = dir / "loop_a/x";
  try {
    RelativePath(looping, dir.path());
    FAIL() << "expected a filesystem error";
  } catch (const fs::filesystem_error& e) {
    EXPECT_NE(std::string(e.what()).find("weakly_canonical"), std::string::npos);
    EXPECT_EQ(e.path1(), looping);
  }
  // The base comes first here, the reverse of RelativePath.
  EXPECT_EQ(RelativePathOrSelf(dir.path(), looping), looping);
  EXPECT_EQ(RelativePathOrSelf(dir.path(), dir / "x/y"), fs::path("x/y"));
}

TEST(RandomNames, LengthAndAlphabet) {
  const std::string name = RandomAlphanumeric(64);
  ASSERT_EQ(name.size(), 64u);
  for (char c : name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
  EXPECT_EQ(RandomString(10, "q"), "qqqqqqqqqq");
  // With no characters to choose from the result is empty, whatever length is asked for.
  EXPECT_EQ(RandomString(10, ""), "");
  EXPECT_EQ(RandomAlphanumeric(0), "");
}

std::vector<u8> deflate_bytes(const std::vector<u8>& data, int window_bits) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives room for the whole result, so the single Z_FINISH call below can end the
  // stream; 32 bytes are added on top.
  std::vector<u8> out(deflateBound(&z, uLong(data.size())) + 32);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(Inflate, ZlibAndGzipWrappersWithGrowingSteps) {
  std::vector<u8> data(100'000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = u8((i * 7) ^ (i >> 5));
  // zlib takes 15 as its own wrapper with the largest window, and 16 more as gzip. InflateToVector
  // isn't told which one it gets.
  for (int window_bits : {15, 15 + 16}) {
    const auto packed = deflate_bytes(data, window_bits);
    // The step ranges from growing the output a byte at a time to one step larger than all the
    // data; the result must not depend on it.
    for (size_t step : {size_t(1), size_t(16), size_t(1) << 20}) {
      auto out = InflateToVector(packed, step);
      ASSERT_TRUE(out) << window_bits << " step " << step;
      EXPECT_EQ(*out, data);
    }
  }
  auto empty = InflateToVector(deflate_bytes({}, 15), 64);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(Inflate, DamagedOrTruncatedStreamsGiveNothing) {
  std::vector<u8> data(5000, 'k');
  auto packed = deflate_bytes(data, 15);
  auto truncated = packed;
  truncated.resize(packed.size() / 2);
  EXPECT_FALSE(InflateToVector(truncated, 64));
  auto damaged = packed;
  // The first byte holds the compression method in its low four bits. Flipping 0x78 gives 0x87,
  // method 7 instead of 8, so the header is already refused.
  damaged[0] ^= 0xFF;
  EXPECT_FALSE(InflateToVector(damaged, 64));
  EXPECT_FALSE(InflateToVector({}, 64));
  const std::vector<u8> raw_text = {'n', 'o', 't', ' ', 'z'};
  EXPECT_FALSE(InflateToVector(raw_text, 64));
}
}  // namespace
