/*
 * Checks the GPU debugging helpers by comparing their text and files with exact expected results.
 * The first tests match a shader hash against a skip list and look for implausible floats in
 * vertex buffers; the later ones hash memory ranges and write draw dumps. Input reaches the code
 * through guest memory, the global register array and g_finished_frames, so a test must reserve
 * memory and fill these before the call under test. For a dump, arming comes first, then the frame
 * counter decides which file a draw goes to.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/guest_memory.h"
#include "devtools/gpu/gpu_debug.h"

namespace {
using namespace ks::gpu;
namespace mem = ks::mem;

// The hash is compared as 16 lower-case hex digits with its leading zeros kept, which is why
// "00ab" matches. A longer entry cannot be a prefix of it.
TEST(DevtoolsGpuSkip, PrefixesOfTheHashText) {
  const u64 hash = 0x00ab12cd34ef5678ull;  // "00ab12cd34ef5678"
  struct Case {
    const char* list;
    bool skip;
  } cases[] = {
      {"", false},
      {",", true},           // a single comma is a leading comma: one empty entry
      {"00ab", true},
      {"00AB", false},       // upper case never matches
      {"ff,00ab12", true},
      {",ff", true},         // a leading comma: an empty entry matches every shader
      {"00ab12cd34ef5678", true},
      {"00ab12cd34ef56780", false},  // 17 characters
      {"00ab12cd34ef5679", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matches_skip_list(split_skip_list(c.list), hash), c.skip) << '"' << c.list << '"';
}

// Stores the float's bits most significant byte first, the order guest words have. Copying the
// bits keeps NaN and infinity patterns unchanged.
void put_float(u32 address, float v) {
  u32 bits;
  std::memcpy(&bits, &v, 4);
  mem::store_be<u32>(mem::host_ptr(address), bits);
}

TEST(DevtoolsGpuVb, BoundsSizesAndTheLineCap) {
  mem::reserve_guest_memory();
  u32 low = 0, high = 0;
  EXPECT_FALSE(parse_vb_range("10000000", low, high));
  ASSERT_TRUE(parse_vb_range("10000000-10200000", low, high));
  VertexBufferCheck vb(low, high);
  // Zero words count as sane, so after this clear the values placed by the test are the sole
  // source of garbage.
  std::memset(mem::host_ptr(0x10000000), 0, 0x110000);
  put_float(0x10000000, 12.6f);
  put_float(0x10000004, INFINITY);
  put_float(0x10000008, 1000000.0f);  // exactly the limit is sane
  // The second argument is the size minus one: 0xFF means 0x100 bytes, printed as +100. The
  // infinity is the one garbage word.
  EXPECT_EQ(vb.check(0x10000000, 0xFF, 3, 6), "vb 10000000+100 frame 3 n 6: 1 garbage words (largest sane 1000000)");
  EXPECT_FALSE(vb.check(0x10200000, 0xFF, 3, 6)) << "a buffer starting at high is not looked at";
  EXPECT_FALSE(vb.check(0x10000000, 2, 3, 6)) << "3 bytes";
  // Adding one to 0xFFFFFFFF wraps to 0, so this is an empty buffer and not a 4 GiB one.
  EXPECT_FALSE(vb.check(0x10000000, 0xFFFFFFFF, 3, 6)) << "size 0";
  // Only the first 16384 words of a 1 MiB buffer are read; the line shows the whole size.
  put_float(0x10000004, 1.0f);
  // 16384 words are 0x10000 bytes, so this is the first word past the part read; 1000FFFC below is
  // the last word inside it.
  put_float(0x10010000, NAN);
  EXPECT_FALSE(vb.check(0x10000000, 0xFFFFF, 3, 6));
  put_float(0x1000FFFC, NAN);
  EXPECT_EQ(vb.check(0x10000000, 0xFFFFF, 3, 6), "vb 10000000+100000 frame 3 n 6: 1 garbage words (largest sane 1000000)");
  // A buffer that runs out of guest memory is read only up to its end.
  VertexBufferCheck edge(0x4FFFFF00, 0x50000000);
  put_float(0x4FFFFFFC, NAN);
  EXPECT_TRUE(edge.check(0x4FFFFF00, 0xFFFF, 0, 1));
  // Two lines were returned for vb above, so 398 more reach the cap of 400. The line from edge
  // does not add to vb's count.
  for (int i = 0; i < 398; ++i) EXPECT_TRUE(vb.check(0x10000000, 0xFFFFF, 3, 6));
  EXPECT_FALSE(vb.check(0x10000000, 0xFFFFF, 3, 6)) << "the 401st is counted, not logged";
  EXPECT_EQ(vb.reports(), 401u);
}
}  // namespace

#include <filesystem>
#include <fstream>
#include <sstream>

#include "devtools/gpu/gpu_dump.h"
#include "latte/gpu_registers.h"
#include "latte/frame_counter.h"
#include "support/temp_dir.h"

namespace {
std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(GpuDump, HashOfAnEmptyRangeAndUncommittedMemory) {
  mem::reserve_guest_memory();
  // A range at address 0 gives the same text as one of size 0, so it hashes as no bytes at all.
  EXPECT_EQ(ks::gpu::range_hash(0, 100, false), "67f80c33");
  EXPECT_EQ(ks::gpu::range_hash(0x10000000, 0, false), "67f80c33");
  EXPECT_EQ(ks::gpu::range_hash(0x01000000, 16, false), "-");
  // Only the part inside MEM2 is hashed.
  std::memset(mem::host_ptr(0x4FFFFFF0), 7, 16);
  EXPECT_EQ(ks::gpu::range_hash(0x4FFFFFF0, 64, false), ks::gpu::range_hash(0x4FFFFFF0, 16, false));
  const u8 one = 0x61;
  // One FNV step: the byte is XORed in first, then the result is multiplied by the prime.
  EXPECT_EQ(ks::gpu::fnv_bytes(&one, 1), (0x14650FB0739D0383ull ^ 0x61) * 0x100000001B3ull);
}

TEST(GpuDump, ParseFrames) {
  struct Case {
    const char* text;
    u32 first, count;
  } cases[] = {{"300", 300, 1}, {"300x0", 300, 1}, {"300x4", 300, 4}, {"abc", 0, 1}, {"x3", 0, 3}};
  for (const auto& c : cases) {
    // Both start at 9 to show that the parser sets them even for text such as "abc". A count of 0
    // becomes 1.
    u32 first = 9, count = 9;
    ks::gpu::parse_gpudump(c.text, first, count);
    EXPECT_EQ(first, c.first) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
}

TEST(GpuDump, ArmedRunWritesOneFilePerFrame) {
  mem::reserve_guest_memory();
  ks::test::TempDir dir;
  auto& r = g_latte_registers.registers;
  r[0xA010] = 0x1000;   // rt0 00100000
  r[0xE7E0] = 0x10000100;  // vertex uniform buffer 0, 64 bytes
  // The size register also holds the size minus one: 63 means 64 bytes, and 47 for the next buffer
  // means 48, printed as +30. Buffers are seven registers apart.
  r[0xE7E1] = 63;
  r[0xE7E0 + 7] = 0x10000200;  // buffer 1, 48 bytes: the translation is shown
  r[0xE7E0 + 8] = 47;
  r[0xE250] = 0x10000300;  // pixel buffer 0 of 65537 bytes: left out
  r[0xE251] = 65536;
  std::memset(mem::host_ptr(0x10000100), 0, 0x300);
  const float t[3] = {1.5f, 2.5f, -3.5f};
  // The translation is the fourth float of each 16-byte row, at bytes 12, 28 and 44, so 48 bytes
  // are just enough. Unlike put_float, this writes the host's byte order.
  for (int i = 0; i < 3; ++i) std::memcpy(mem::host_ptr(0x10000200 + 12 + 16 * i), &t[i], 4);
  // Covers frames 5 and 6, so the draws in frames 4 and 7 must leave no file.
  ks::gpu::arm_gpu_dump(dir.path().string(), 5, 2);
  g_finished_frames = 4;
  dump_draw(3, 1);
  g_finished_frames = 5;
  dump_draw(3, 1);
  ks::gpu::arm_gpu_dump(dir.path().string(), 50, 1);  // ignored: a file is open
  dump_draw(6, 2);
  g_finished_frames = 6;
  dump_draw(9, 1);
  g_finished_frames = 7;
  dump_draw(9, 1);
  g_finished_frames = 50;
  dump_draw(9, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "gpudump_4.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "gpudump_50.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "gpudump_7.txt"));
  const std::string f5 = read_file(dir / "gpudump_5.txt");
  const std::string first = f5.substr(0, f5.find('\n'));
  // The comparison stops before vu0 so that it does not depend on that buffer's hash.
  EXPECT_EQ(first.substr(0, first.find(" vu0")), "#0 n=3 inst=1 rt0=00100000 vs=0000000000000000 ps=0000000000000000");
  EXPECT_NE(first.find(" vu1@10000200+30#"), std::string::npos) << first;
  EXPECT_NE(first.find("(t=1.5,2.5,-3.5)"), std::string::npos) << first;
  EXPECT_EQ(first.find(" pu0"), std::string::npos) << first;
  EXPECT_NE(first.find(" depth=00000000 "), std::string::npos);
  EXPECT_EQ(std::count(f5.begin(), f5.end(), '\n'), 2);
  // Draw numbers start again at #0 in each of the two files.
  EXPECT_EQ(read_file(dir / "gpudump_6.txt").substr(0, 12), "#0 n=9 inst=");
}
}  // namespace
