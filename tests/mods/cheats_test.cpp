// Cheat files: the line grammar, the folder scan and the per-tick writes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/guest_memory.h"
#include "mods/cheats.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using namespace ks::cheats;

// Each row fills CheatWrite in member order: pointer, address, offset, size, is_float, is_copy,
// source, value. Reordering those members silently changes what the rows mean. The numbers follow
// C rules, so "010" is octal 8. Integers keep their low 32 bits: 0x1FFFFFFFF becomes 0xFFFFFFFF,
// and the twenty-digit row, too large for 64 bits, must end there too. The value is not cut to the
// write's size, so .short -1 holds 0xFFFFFFFF beside size 2.
TEST(CheatsParse, WriteLines) {
  struct Case {
    const char* line;
    bool ok;
    CheatWrite w;
  } cases[] = {
      {"0x10000000 = .u32 5", true, {0, 0x10000000, 0, 4, 0, 0, 0, 5}},
      {"010 = .byte 010", true, {0, 8, 0, 1, 0, 0, 0, 8}},
      {"*0x10000000+0x20 = .short -1", true, {1, 0x10000000, 0x20, 2, 0, 0, 0, 0xFFFFFFFF}},
      {"*0x10000000 = .float 1.5", true, {1, 0x10000000, 0, 4, 1, 0, 0, 0x3FC00000}},
      {"0x10000004 = .uint @0x10000008", true, {0, 0x10000004, 0, 4, 0, 1, 0x10000008, 0}},
      {"0x10 = .int 0x1FFFFFFFF", true, {0, 0x10, 0, 4, 0, 0, 0, 0xFFFFFFFF}},
      {"0x10 = .int 99999999999999999999", true, {0, 0x10, 0, 4, 0, 0, 0, 0xFFFFFFFF}},
      {"0x10 = .u32", false, {}},
      {"0x10 = u32 1", false, {}},
      {"0x10 = .word 1", false, {}},
      {"0x10 .u32 1", false, {}},
      {" = .u32 1", false, {}},
      {"0x10 = .U32 1", false, {}},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that a field set by one row cannot make the next row pass.
    CheatWrite w;
    ASSERT_EQ(parse_write_line(c.line, w), c.ok) << c.line;
    // What a refused line leaves in w is not checked; only the false result counts.
    if (!c.ok) continue;
    EXPECT_EQ(w.pointer, c.w.pointer) << c.line;
    EXPECT_EQ(w.address, c.w.address) << c.line;
    EXPECT_EQ(w.offset, c.w.offset) << c.line;
    EXPECT_EQ(w.size, c.w.size) << c.line;
    EXPECT_EQ(w.is_float, c.w.is_float) << c.line;
    EXPECT_EQ(w.is_copy, c.w.is_copy) << c.line;
    EXPECT_EQ(w.source, c.w.source) << c.line;
    // For a float this is the IEEE bit pattern, 0x3FC00000 for 1.5. A copy holds 0 here and its
    // address in source.
    EXPECT_EQ(w.value, c.w.value) << c.line;
  }
  EXPECT_EQ(parse_number(" 010 "), 8u);
  EXPECT_EQ(parse_number("0X1f"), 31u);
  EXPECT_EQ(parse_number("zz"), 0u);
  // 0x100000002 is 2^32 + 2, and only the low 32 bits remain.
  EXPECT_EQ(parse_number("0x100000002"), 2u);
}

TEST(CheatsParse, Sections) {
  std::vector<Cheat> list;
  testing::internal::CaptureStderr();
  // Line ends are mixed on purpose: a carriage return left in place would show up in the name, the
  // description or the quoted warning.
  parse_source("0x10 = .u32 1\n"
               "[ Fast Boat ]\r\n"
               "description = go # fast; really\r\n"
               "0x10000000 = .u32 1 ; comment\r\n"
               "nonsense ; kept in the warning\n"
               "[Fast Boat]\n"
               "0x10000004 = .u8 2\n",
               "boats.txt", list);
  const std::string err = testing::internal::GetCapturedStderr();
  // A repeated header opens a second entry with the same name instead of adding to the first.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Fast Boat");
  // A description keeps '#' and ';', while the write line below it loses its "; comment".
  EXPECT_EQ(list[0].description, "go # fast; really");
  EXPECT_EQ(list[0].source, "boats.txt");
  ASSERT_EQ(list[0].writes.size(), 1u);
  EXPECT_EQ(list[1].writes.size(), 1u);
  EXPECT_NE(err.find("cheats: boats.txt: can't read \"nonsense ; kept in the warning\""), std::string::npos) << err;
  // A line before the first header is dropped without a warning. The closing quote in the search
  // text ties it to the form the warning above uses.
  EXPECT_EQ(err.find("0x10 = .u32 1\""), std::string::npos);
}

class CheatsApply : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KS_NO_MSGBOX", "1", 1);
    ks::mem::reserve_guest_memory();
    reset_for_test();
  }
  // Replaces the whole map, so a cheat left out loses its earlier entry. The lock ends with this
  // function, before a test calls on_tick().
  static void enable(const std::map<std::string, bool>& map) {
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().cheats = map;
  }
  static u32 word(u32 a) { return read_guest_be(a, 4); }
  // Stores the bytes high to low whatever the host's byte order, so 0x10000100 lies in memory as
  // 10 00 01 00 and word() reads the same number back.
  static void put(u32 a, u32 v) {
    u8* p = ks::mem::host_ptr(a);
    p[0] = u8(v >> 24), p[1] = u8(v >> 16), p[2] = u8(v >> 8), p[3] = u8(v);
  }
  ks::test::TempDir tmp;
};

TEST_F(CheatsApply, FolderScanAndTicks) {
  setenv("KS_CHEATS_DIR", tmp.path().c_str(), 1);
  ks::test::write_text(tmp / "a.txt",
                       "[Pointer]\n*0x10000000+4 = .u32 0x1234\n"
                       "[Copy]\n0x10000020 = .u32 @0x10000024\n"
                       "[Twice]\n0x10000030 = .u8 1\n"
                       "[Off]\n0x10000040 = .u32 7\n"
                       "[Short]\n0x10000050 = .u16 -1\n0x10000054 = .float 1.5\n"
                       "[Outside]\n0x01000000 = .u32 1\n*0x01000000 = .u32 1\n");
  ks::test::write_text(tmp / "b.txt", "[Twice]\n0x10000031 = .u8 2\n");
  ks::test::write_text(tmp / "c.TXT", "[Ignored]\n0x10000060 = .u8 1\n");
  // The header's 6 bytes push the file to 1048582, just past the limit of 1048576.
  ks::test::write_text(tmp / "big.txt", "[Big]\n" + std::string(1024 * 1024, ';'));
  fs::create_directories(tmp / "d.txt");
  // The link's target lies in the parent of the scanned folder, which is why the test deletes it
  // by hand further down.
  ks::test::write_text(tmp / "../outside_cheat.txt", "[Linked]\n0x10000070 = .u8 1\n");
  fs::create_symlink(tmp / "../outside_cheat.txt", tmp / "e.txt");
  testing::internal::CaptureStderr();
  const auto& infos = all_sources();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cheats: 7 available"), std::string::npos) << err;
  EXPECT_NE(err.find("big.txt is larger than 1048576 bytes and is not read"), std::string::npos) << err;
  // Six sections from a.txt and one from b.txt. "Twice" counts once for each file, while c.TXT,
  // the oversized file, the directory d.txt and the symlink add nothing.
  ASSERT_EQ(infos.size(), 7u);
  for (const CheatInfo& i : infos) EXPECT_NE(i.name, "Linked");
  fs::remove(tmp / "../outside_cheat.txt");

  // "Outside" has no expectation of its own: the ticks just have to get through its two writes.
  enable({{"Pointer", true}, {"Copy", true}, {"Twice", true}, {"Off", false}, {"Short", true}, {"Outside", true}});
  put(0x10000000, 0);  // a null pointer: nothing written, tried again next tick
  put(0x10000024, 11);
  on_tick();
  EXPECT_EQ(word(0x10000004), 0u);
  EXPECT_EQ(word(0x10000020), 11u);
  EXPECT_EQ(*ks::mem::host_ptr(0x10000030), 1);
  // One map entry switches on both sections called "Twice", so the bytes from a.txt and b.txt are
  // both written.
  EXPECT_EQ(*ks::mem::host_ptr(0x10000031), 2);
  EXPECT_EQ(word(0x10000040), 0u);
  EXPECT_EQ(read_guest_be(0x10000050, 2), 0xFFFFu);
  EXPECT_EQ(word(0x10000054), 0x3FC00000u);
  put(0x10000000, 0x10000100);
  put(0x10000024, 12);
  on_tick();
  // The pointer is read again on this tick: 0x10000100 plus the offset 4 gives 0x10000104.
  EXPECT_EQ(word(0x10000104), 0x1234u);
  EXPECT_EQ(word(0x10000020), 12u);  // a copy follows its source
}

TEST_F(CheatsApply, MissingFolderGivesNoCheats) {
  setenv("KS_CHEATS_DIR", (tmp / "none").c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(all_sources().empty());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cheats: 0 available"), std::string::npos);
}
}  // namespace
