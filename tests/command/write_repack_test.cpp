// Placed items and a patch-diff file carried through a whole repack of a small dump: a raw
// stage file and a packed main module. The output must parse back, hold the items, and be
// the same bytes on a second run.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "command/WriteLocations.h"
#include "command/writers_fixture.h"
#include "filetypes/elf.h"
#include "filetypes/util/elfUtil.h"
#include "filetypes/wiiurpx.h"
#include "support/builders.h"
#include "tweaks/patch_diff.h"

namespace {
using namespace writers_test;
namespace fs = std::filesystem;
using tweaks_test::WorkingFolder;
using tweaks_test::writeData;

// A path without any @ steps names the raw file itself, so the edits work on its bytes directly.
constexpr const char* kRoom = "content/Common/Stage/Test_Room0.szs";

// Sections 2-4 hold code and data, 7-9 relocations, 10 the packer's CRC table.
std::string packedModule() {
  // Section 2 ends at 0x02000100, which the patch in SetUp writes beyond. Each relocation section
  // starts with one 12-byte entry, and the CRC table has four bytes for each of the 11 sections,
  // 44 in all.
  std::vector<fixtures::Section> sections = {
      {0, 0, 0, 0, "", 0},
      {1, 6, 0x01000000, 4, std::string(16, '\x01'), 0},
      {1, SHF_RPL_ZLIB | 6, 0x02000000, 32, std::string(0x100, '\x11'), 0},
      {1, 3, 0x10000000, 4, std::string(0x40, '\x22'), 0},
      {1, 3, 0x10001000, 4, std::string(0x20, '\x33'), 0},
      {8, 3, 0x10002000, 0, "", 0x40},
      {1, 0, 0, 4, std::string(8, '\x44'), 0},
      {4, SHF_RPL_ZLIB, 0, 4, std::string(12, '\0'), 0},
      {4, 0, 0, 4, std::string(12, '\0'), 0},
      {4, 0, 0, 4, std::string(12, '\0'), 0},
      {SHT_RPL_CRCS, 0, 0, 4, std::string(44, '\0'), 0},
  };
  std::stringstream image(fixtures::elf(sections)), rpx;
  EXPECT_EQ(compressRPX(image, rpx), RPXError::NONE);
  return rpx.str();
}

// Binary mode matters because the runs are compared byte for byte. A file that can't be opened
// reads as an empty string, so a missing output fails the size check.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

FileTypes::ELF moduleOf(const fs::path& rpxFile) {
  std::stringstream rpx(readFile(rpxFile)), image;
  EXPECT_EQ(decompressRPX(rpx, image), RPXError::NONE);
  FileTypes::ELF elf;
  image.seekg(0);
  EXPECT_EQ(elf.load(image), ELFError::NONE);
  return elf;
}

// Builds the dump once per test and runs the writers from it into separate output folders, so that
// two runs can be compared.
class WriteRepack : public WritersTest {
 protected:
  void SetUp() override {
    WritersTest::SetUp();
    ks::test::write_text(dump / kRoom, actorEntry("Chest", 0x12345678) + actorEntry("Salv3", 0xFFFFFFFF));
    ks::test::write_text(dump / "code/ostra.rpx", packedModule());
    ks::test::write_text(dump / "meta/meta.xml", "<menu/>\n");
    // The data address lies 0x10 past the end of section 2, so applying it makes the section grow.
    // The relocation concerns an address in section 3.
    writeData(folder, "asm/patch_diffs/grow_diff.yaml",
              "Data:\n  0x02000110: [0xAB, 0xCD]\n"
              "Relocations:\n  - {r_offset: 0x10000010, r_info: 0x201, r_addend: 8}\n");
  }
  // One whole run of the writers into the output folder.
  void runInto(const fs::path& output) {
    // Starting the session again drops the previous run's queue. It has to come before the patch
    // and the locations, which queue their edits on it, and repackAll comes last because it
    // carries them out.
    ASSERT_TRUE(globalSession().init(dump.path(), output));
    globalSession().copyDumpFirst = true;  // as the output check decides for an empty folder
    freshWorlds();
    addLocation(world(), "A chest", stageMod<ModifyChest>(kRoom, {0}), 0x2A);
    addLocation(world(), "B salvage", stageMod<ModifyActor>(kRoom, {32}), 0x05);
    auto code = std::make_unique<ModifyRPX>();
    // One code byte in section 2 and one in section 4; the symbol address below is in section 3,
    // so three sections are edited.
    code->offsets = {0x02000010, 0x10001004};
    addLocation(world(), "C code", std::move(code), 0x61);
    auto symbol = std::make_unique<ModifySymbol>();
    symbol->symbolNames = {"@0x10000008"};
    addLocation(world(), "D symbol", std::move(symbol), 0x62);
    ASSERT_EQ(Apply_Patch(folder.path() / "data/asm/patch_diffs/grow_diff.yaml"), TweakError::NONE);
    ASSERT_TRUE(writeLocations(worlds));
    ASSERT_TRUE(globalSession().repackAll()) << ErrorLog::getInstance().getLastErrors();
  }

  WorkingFolder folder;
  ks::test::TempDir dump;
  ks::test::TempDir outA;
  ks::test::TempDir outB;
};

TEST_F(WriteRepack, TheOutputHoldsThePlacedItemsAndRepeatsByteForByte) {
  runInto(outA.path());
  const std::string room = readFile(outA / kRoom);
  ASSERT_EQ(room.size(), 64u);
  // Byte 28 is the high byte of the chest's z rotation, where its item goes; the salvage point's
  // parameters are at 32 + 8 = 40.
  EXPECT_EQ(static_cast<uint8_t>(room[28]), 0x2A);
  EXPECT_EQ(be32(room, 8), 0x12345678u);
  EXPECT_EQ(be32(room, 40), 0xFFFFF05Fu);

  const FileTypes::ELF elf = moduleOf(outA / "code/ostra.rpx");
  ASSERT_EQ(elf.sections.size(), 11u);
  auto byteAt = [&](uint32_t address) { return elfUtil::getU8(elf, elfUtil::locateAddress(elf, address)); };
  EXPECT_EQ(byteAt(0x02000010), 0x61);
  EXPECT_EQ(byteAt(0x10001004), 0x61);
  EXPECT_EQ(byteAt(0x10000008), 0x62);
  // The patch's two bytes end at 0x02000110 + 2, so the size is 0x112.
  EXPECT_EQ(elf.sections[2].shdr.sh_size, 0x112u);
  EXPECT_EQ(byteAt(0x02000111), 0xCD);
  // The new entry follows the 12 bytes already there: offset 0x10000010, info 0x201 and addend 8,
  // each a big-endian word.
  ASSERT_EQ(elf.sections[8].data.size(), 24u);
  EXPECT_EQ(elf.sections[8].data.substr(12), std::string("\x10\x00\x00\x10\x00\x00\x02\x01\x00\x00\x00\x08", 12));

  // The whole files are compared, so an unstable order or leftover state from the first run would
  // show as a difference.
  runInto(outB.path());
  EXPECT_EQ(readFile(outB / kRoom), room);
  EXPECT_EQ(readFile(outB / "code/ostra.rpx"), readFile(outA / "code/ostra.rpx"));
}
}  // namespace
