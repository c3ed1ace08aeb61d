/*
 * Runs patch-diff YAML texts through Apply_Patch and checks the queued edits, the module they
 * change and the log. Work comes in two stages: apply() writes the text and has Apply_Patch queue
 * edits for the main module, and run() carries them out on the fixture's small ELF. Faults of the
 * file or of a relocation show in the TweakError of the first stage, faults in a Data block only
 * as a failed edit in the second. Tests that run several inputs begin each with a fresh session
 * and module, since queued edits and written bytes would otherwise carry over.
 */
#include "tweaks/patch_diff.h"

#include <gtest/gtest.h>

#include "logic/log_capture.hpp"
#include "tweaks/elf_fixture.h"
#include "tweaks/session_fixture.h"
#include "support/edit_result.h"

namespace {
using namespace tweaks_test;

class PatchDiff : public ::testing::Test {
 protected:
  // Writes the patch file, applies it and returns the result; the module's edits stay queued.
  TweakError apply(const std::string& yaml) {
    writeData(folder, "asm/patch_diffs/test_diff.yaml", yaml);
    // Cleared after the write and before the call, so later log checks see only lines of this
    // patch and of the edits run after it.
    logic_test::clearLog();
    return Apply_Patch(folder.path() / "data/asm/patch_diffs/test_diff.yaml");
  }
  std::vector<EditAction>& queued() { return session.entry(kMainModulePath).actions; }
  // Runs every queued edit on the module and returns their results.
  std::vector<int> run() {
    std::vector<int> results;
    // The edits run in queue order on the same module, so a later one sees the bytes of those
    // before. In the results 1 stands for an edit that was made and 0 for one that failed.
    for (auto& action : queued()) results.push_back(edit_test::editCode(action(&globalSession(), &elf)));
    return results;
  }

  WorkingFolder folder;
  FreshSession session;
  FileTypes::ELF elf = smallModule();
};

TEST_F(PatchDiff, RelocationsAloneGoToTheSectionOfTheirTarget) {
  // The offsets sit on both sides of two borders: 0x0FFFFFFF goes to section 7, 0x10000000 and
  // 0x1018C0BF to section 8, and 0x1018C0C0 to section 9.
  ASSERT_EQ(apply("Relocations:\n"
                  "  - {r_offset: 0x0FFFFFFF, r_info: 0x102, r_addend: 4}\n"
                  "  - {r_offset: 0x10000000, r_info: 1, r_addend: 0}\n"
                  "  - {r_offset: 0x1018C0BF, r_info: 2, r_addend: 010}\n"
                  "  - {r_offset: 0x1018C0C0, r_info: 3, r_addend: 0xFFFFFFFC}\n"),
            TweakError::NONE);
  ASSERT_EQ(queued().size(), 4u);
  EXPECT_EQ(run(), (std::vector<int>{1, 1, 1, 1}));
  const std::string& s7 = elf.sections[7].data;
  // The fixture has 12 bytes in the section already and an entry takes 12 more: offset at 12, info
  // at 16, addend at 20. Section 8 gets two entries and so ends at 36.
  ASSERT_EQ(s7.size(), 24u);
  EXPECT_EQ(be32At(s7, 12), 0x0FFFFFFFu);
  EXPECT_EQ(be32At(s7, 16), 0x102u);
  EXPECT_EQ(be32At(s7, 20), 4u);
  ASSERT_EQ(elf.sections[8].data.size(), 36u);
  EXPECT_EQ(be32At(elf.sections[8].data, 32), 8u);  // a leading 0 reads as octal
  ASSERT_EQ(elf.sections[9].data.size(), 24u);
  EXPECT_EQ(be32At(elf.sections[9].data, 20), 0xFFFFFFFCu);
  EXPECT_EQ(elf.sections[9].shdr.sh_size, 24u);
}

TEST_F(PatchDiff, EmptyDataQueuesAnEditThatStoresNothing) {
  // An empty map still counts as the Data key, so the patch is valid and one edit is queued.
  ASSERT_EQ(apply("Data: {}\n"), TweakError::NONE);
  ASSERT_EQ(queued().size(), 1u);
  const FileTypes::ELF before = smallModule();
  EXPECT_EQ(run(), std::vector<int>{1});
  for (size_t i = 0; i < elf.sections.size(); ++i) EXPECT_EQ(elf.sections[i].data, before.sections[i].data);
}

TEST_F(PatchDiff, DataInsideTheCodeIsWrittenInPlace) {
  // The blocks land at offset 0x10 of section 2, offset 4 of section 3 and offset 0x1F of section
  // 4, which is its last byte. One edit holds all three blocks.
  ASSERT_EQ(apply("Data:\n  0x02000010: [1, 2, 0xFF]\n  0x10000004: [7]\n  0x1000101F: [8]\n"), TweakError::NONE);
  EXPECT_EQ(run(), std::vector<int>{1});
  EXPECT_EQ(elf.sections[4].data[0x1F], '\x08');
  EXPECT_EQ(elf.sections[4].data.size(), 0x20u);
  EXPECT_EQ(elf.sections[2].data.substr(0x10, 3), std::string("\x01\x02\xFF", 3));
  EXPECT_EQ(elf.sections[2].data[0x13], '\x11');
  EXPECT_EQ(elf.sections[3].data[4], '\x07');
  EXPECT_EQ(elf.sections[2].shdr.sh_size, kCodeSize);
  EXPECT_EQ(elf.sections[2].data.size(), kCodeSize);
}

TEST_F(PatchDiff, DataPastTheCodeGrowsSectionTwo) {
  struct Case {
    uint32_t gap;
  };
  // Gap 0 appends right behind the code; gap 16 leaves 16 bytes between, which must be filled with
  // zeros and counted in sh_size as well as in the data.
  for (const Case c : {Case{0}, Case{16}}) {
    FreshSession fresh;
    elf = smallModule();
    const uint32_t address = kCodeAddress + kCodeSize + c.gap;
    char key[32];
    snprintf(key, sizeof key, "0x%08X", address);
    ASSERT_EQ(apply("Data:\n  " + std::string(key) + ": [5, 6, 7]\n"), TweakError::NONE);
    EXPECT_EQ(run(), std::vector<int>{1}) << c.gap;
    const ELFSection& code = elf.sections[2];
    EXPECT_EQ(code.shdr.sh_size, kCodeSize + c.gap + 3) << c.gap;
    EXPECT_EQ(code.data.size(), kCodeSize + c.gap + 3);
    EXPECT_EQ(code.data.substr(kCodeSize, c.gap), std::string(c.gap, '\0'));
    EXPECT_EQ(code.data.substr(kCodeSize + c.gap), "\x05\x06\x07");
  }
}

TEST_F(PatchDiff, ABlockBelowAnEarlierGrowthIsWrittenInside) {
  // The first block ends at 0x140 + 4 = 0x144. The second lies below that end, so it must neither
  // lengthen the section nor cut off what follows it.
  ASSERT_EQ(apply("Data:\n  0x02000140: [1, 2, 3, 4]\n  0x02000120: [9, 9]\n"), TweakError::NONE);
  EXPECT_EQ(run(), std::vector<int>{1});
  EXPECT_EQ(elf.sections[2].shdr.sh_size, 0x144u);
  EXPECT_EQ(elf.sections[2].data.substr(0x120, 2), "\x09\x09");
  EXPECT_EQ(elf.sections[2].data.substr(0x140), "\x01\x02\x03\x04");
}

TEST_F(PatchDiff, DataRunningPastASectionStopsAtItsEnd) {
  // Section 3 has 0x40 bytes, so from offset 0x3E only 1 and 2 fit. They stay written although the
  // edit then fails.
  ASSERT_EQ(apply("Data:\n  0x1000003E: [1, 2, 3, 4]\n  0x02000000: [9]\n"), TweakError::NONE);
  EXPECT_EQ(run(), std::vector<int>{0});
  EXPECT_EQ(elf.sections[3].data.size(), kDataSize);
  EXPECT_EQ(elf.sections[3].data.substr(0x3E), "\x01\x02");
  EXPECT_EQ(elf.sections[2].data[0], '\x11');  // the edit stopped before the next entry
  EXPECT_EQ(logic_test::lastLogLine().rfind("Failed rpx operation on line ", 0), 0u);
}

TEST_F(PatchDiff, GrowthIsRefusedWhereTheImageWouldBreak) {
  struct Case {
    const char* name;
    std::string yaml;
    uint32_t section3Address;
  };
  // The first case would end at offset 0x201, one byte into section 3 at 0x200; the third would
  // end at offset 0x02080001 from the code address.
  const Case cases[] = {
      // Section 3 lies right after the code here, so growing the code would cover it.
      {"into section 3", "Data:\n  0x020001FF: [1, 2]\n", 0x02000200},
      {"across section 3", "Data:\n  0x02000300: [1]\n", 0x02000200},
      {"past the declared code size", "Data:\n  0x0407FFFE: [1, 2, 3]\n", kDataAddress},
      {"below the code", "Data:\n  0x01000000: [1]\n", kDataAddress},
      {"byte too large", "Data:\n  0x02000000: [256]\n", kDataAddress},
      {"byte not a number", "Data:\n  0x02000000: [x]\n", kDataAddress},
      {"address not a number", "Data:\n  here: [1]\n", kDataAddress},
      {"address negative", "Data:\n  -5: [1]\n", kDataAddress},
      {"value not a list", "Data:\n  0x02000000: 1\n", kDataAddress},
      {"data not a map", "Data: [1, 2]\n", kDataAddress},
  };
  for (const Case& c : cases) {
    FreshSession fresh;
    elf = smallModule();
    elf.sections[3].shdr.sh_addr = c.section3Address;
    ASSERT_EQ(apply(c.yaml), TweakError::NONE) << c.name;
    EXPECT_EQ(run(), std::vector<int>{0}) << c.name;
    EXPECT_EQ(elf.sections[2].shdr.sh_size, kCodeSize) << c.name;
    EXPECT_EQ(elf.sections[2].data, std::string(kCodeSize, '\x11')) << c.name;
    EXPECT_EQ(logic_test::lastLogLine().rfind("Failed rpx operation on line ", 0), 0u) << c.name;
  }
}

TEST_F(PatchDiff, MalformedThirdRelocationKeepsTheEditsBeforeIt) {
  ASSERT_EQ(apply("Data:\n  0x02000000: [1]\n"
                  "Relocations:\n"
                  "  - {r_offset: 1, r_info: 2, r_addend: 3}\n"
                  "  - {r_offset: 4, r_info: 5, r_addend: 6}\n"
                  "  - {r_offset: 7, r_addend: 9}\n"
                  "  - {r_offset: 10, r_info: 11, r_addend: 12}\n"),
            TweakError::RELOCATION_MISSING_KEY);
  // One Data edit and two relocations. The third entry lacks r_info and ends the reading, so the
  // valid fourth is not queued either.
  EXPECT_EQ(queued().size(), 3u);
  EXPECT_NE(logic_test::lastLogLine().find("Encountered TweakError::RELOCATION_MISSING_KEY on line "),
            std::string::npos);
  EXPECT_NE(logic_test::lastLogLine().find(" of tweaks/patch_diff.cpp"), std::string::npos);
  EXPECT_EQ(run(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(elf.sections[7].data.size(), 36u);
}

TEST_F(PatchDiff, RelocationValuesThatDoNotConvertAreMissingKeys) {
  // A negative number, a list, a word, a value beyond 32 bits, an absent offset and an entry that
  // is no map give the same error and queue nothing.
  for (const char* entry : {"{r_offset: 1, r_info: 2, r_addend: -4}", "{r_offset: 1, r_info: [2], r_addend: 3}",
                            "{r_offset: one, r_info: 2, r_addend: 3}", "{r_offset: 0x100000000, r_info: 2, r_addend: 3}",
                            "{r_info: 2, r_addend: 3}", "5"}) {
    FreshSession fresh;
    EXPECT_EQ(apply(std::string("Relocations:\n  - ") + entry + "\n"), TweakError::RELOCATION_MISSING_KEY) << entry;
    EXPECT_TRUE(queued().empty()) << entry;
  }
  FreshSession fresh;
  EXPECT_EQ(apply("Relocations: 5\n"), TweakError::RELOCATION_MISSING_KEY);
}

TEST_F(PatchDiff, FileProblemsAreReportedAndQueueNothing) {
  EXPECT_EQ(Apply_Patch(folder.path() / "data/asm/patch_diffs/absent_diff.yaml"), TweakError::DATA_FILE_MISSING);
  EXPECT_NE(logic_test::lastLogLine().find("Encountered TweakError::DATA_FILE_MISSING on line "), std::string::npos);
  EXPECT_TRUE(queued().empty());
  // A file that is there but does not parse gives the same error as an absent one.
  EXPECT_EQ(apply("Data: [unclosed\n"), TweakError::DATA_FILE_MISSING);
  for (const char* yaml : {"Other: 1\n", "", "- 1\n"}) {
    EXPECT_EQ(apply(yaml), TweakError::PATCH_MISSING_KEY) << yaml;
    // One line, the run's cause, naming the file.
    ASSERT_EQ(logic_test::loggedLines().size(), 1u) << yaml;
    EXPECT_NE(logic_test::lastLogLine().find("test_diff.yaml\" has neither Data nor Relocations"), std::string::npos)
        << logic_test::lastLogLine();
  }
  EXPECT_TRUE(queued().empty());
}

TEST_F(PatchDiff, EditsIgnoreFilesOfAnotherKind) {
  ASSERT_EQ(apply("Data: {}\nRelocations:\n  - {r_offset: 1, r_info: 2, r_addend: 3}\n"), TweakError::NONE);
  RawFile raw("bytes");
  for (auto& action : queued()) EXPECT_TRUE(edit_test::isFailed(action(&globalSession(), &raw)));
}

TEST_F(PatchDiff, CheckedPatchPassesTheFailureOn) {
  const auto checked = []() -> TweakError {
    // The macro returns from the function around it when the patch fails, so the NONE below is not
    // reached; hence a lambda with its own return type.
    PATCH_CHECKED("asm/patch_diffs/absent_diff.yaml");
    return TweakError::NONE;
  };
  logic_test::clearLog();
  EXPECT_EQ(checked(), TweakError::DATA_FILE_MISSING);
  EXPECT_EQ(logic_test::lastLogLine().rfind("Encountered error on line ", 0), 0u);
}
}  // namespace
