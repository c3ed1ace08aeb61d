/*
 * Checks the program loader from raw file bytes to guest memory: images made by the builder are
 * parsed, placed and relocated, and the tests read back the placed words, the relocation count,
 * the data end and the branch fixups. One standard image serves the good path and, with single
 * fields overwritten, many of the damaged ones. A bad file ends the process, so those cases run as
 * death tests. Guest memory and the loaded-module record are global, so what one test leaves there
 * can be seen by the next.
 */
#include "core/rpx_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "core/loaded_module.h"
#include "core/rpx_builder.h"
#include "support/temp_dir.h"

namespace {
using ::testing::HasSubstr;
using namespace ks::test;
namespace rpx = ks::rpx;

u32 guest32(u32 a) { return ks::mem::load_be<u32>(ks::mem::host_ptr(a)); }
u16 guest16(u32 a) { return ks::mem::load_be<u16>(ks::mem::host_ptr(a)); }
void fill(u32 a, u8 byte, u32 n) { std::memset(ks::mem::host_ptr(a), byte, n); }

// The first and third entries share a key, and the nn_act address plus an addend of 8 also gives
// 0x0200F010, so two checks below expect the same number for different reasons.
const ImportEntry kImports[] = {
    {0, 0, "coreinit", "OSReport", 1, {}, 0x0200F000},
    {1, 0, "nn_act", "Initialize__Q2_2nn3actFv", 1, {}, 0x0200F008},
    {2, 0, "coreinit", "OSReport", 1, {}, 0x0200F010},  // a later duplicate key wins
};

class RpxLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    ks::mem::reserve_guest_memory();
    ks::game_module::loaded.imports = kImports;
    // Set by hand, so it must follow the length of kImports.
    ks::game_module::loaded.import_count = 3;
  }
};

// Sections of every kind the loader meets, with relocations of every allowed type.
struct Standard {
  // The order of the add calls fixes the section numbers: .text 1, .rodata 2, .data 3, .bss 4, the
  // import sections 5 and 6, .loaderinfo 7, .comment 8, .strtab 9, .symtab 10, .rela.data 11,
  // .rela.text 12, and .shstrtab 13 from build(). The damage rows use some of these as plain
  // numbers, so a new section or another order means updating them.
  RpxImage image;
  u16 text, data, imports, nn_imports;
  Standard() {
    text = image.add({.name = ".text", .flags = 0x6, .addr = 0x02000000,
                      .data = be_words({0x48000001, 0x60000000, 0x4E800020}), .compress = true});
    image.add({.name = ".rodata", .flags = 0x2, .addr = 0x10000000, .data = be_words({1, 2, 3, 4})});
    std::vector<u8> zeros(0x100, 0);
    data = image.add({.name = ".data", .flags = 0x3, .addr = 0x10000100, .data = zeros, .compress = true});
    image.add({.name = ".bss", .type = 8, .flags = 0x3, .addr = 0x10001000, .nobits_size = 0x1000});
    imports = image.add({.name = ".fimport_coreinit", .type = 0x80000002, .flags = 0x2,
                         .addr = 0x02800000, .data = be_words({0xDEAD0000, 0xDEAD0001})});
    nn_imports = image.add({.name = ".fimport_nn_act.rpl", .type = 0x80000002, .flags = 0x2,
                            .addr = 0x02800100, .data = be_words({0xDEAD0002})});
    image.add({.name = ".loaderinfo", .flags = 0x2, .addr = 0xC0000000, .data = be_words({7})});
    // Has an address but no allocate flag (0x2), so its word must not reach guest memory.
    image.add({.name = ".comment", .addr = 0x10003000, .data = be_words({9})});
    const u16 symtab = image.add_symbols({
        {"OSReport", 0x02800000, imports},                   // 1: mapped import
        {"OSFatal", 0x02800004, imports},                    // 2: no entry, keeps its value
        {"local", 0x1234ABCD, text},                         // 3
        {"Initialize__Q2_2nn3actFv", 0x02800100, nn_imports},  // 4
    });
    // Symbol 3 is 0x1234ABCD: type 4 stores its low half ABCD, type 5 the high half 1234, and type
    // 6 the high half adjusted for a signed low half, (0x1234ABCD + 0x8000) >> 16 = 1235. The
    // addend -0x1234ABCE gives -1, stored as FFFFFFFF. The last row adds 8 to 0x0200F008.
    image.add_relocations(".rela.data", data, symtab,
                          {{0x10000100, 1, 1, 0},
                           {0x10000104, 2, 1, 0},
                           {0x10000108, 3, 4, 0},
                           {0x1000010A, 3, 5, 0},
                           {0x1000010C, 3, 6, 0},
                           {0x10000110, 3, 0, 0},
                           {0x10000114, 3, 1, -0x1234ABCE},
                           {0x10000118, 4, 1, 8}});
    // A branch (type 10) comes back as a fixup instead of being patched in place: its target is
    // 0x1234ABCD + 4 = 0x1234ABD1.
    image.add_relocations(".rela.text", text, symtab, {{0x02000000, 3, 10, 4}});
  }
};

TEST_F(RpxLoader, PlacesAllocatedSectionsAndRelocates) {
  Standard s;
  // The 0xAA pattern makes both outcomes visible: .bss must turn to zero, while the .comment and
  // import addresses must keep it.
  fill(0x10001000, 0xAA, 0x1000);
  fill(0x10003000, 0xAA, 4);
  fill(0x02800000, 0xAA, 8);
  std::vector<rpx::Rel24Fixup> fixups;
  auto result = rpx::place_and_relocate(rpx::parse_sections(s.image.build()), &fixups);

  EXPECT_EQ(result.data_end, 0x10002000u);
  // Eight rows in .rela.data less the type 0 one; the branch is handed back in fixups and not
  // counted.
  EXPECT_EQ(result.relocations, 7u);
  EXPECT_EQ(guest32(0x02000000), 0x48000001u) << "a branch keeps its file bytes";
  EXPECT_EQ(guest32(0x02000008), 0x4E800020u);
  EXPECT_EQ(guest32(0x1000000C), 4u);
  EXPECT_EQ(guest32(0x10000100), 0x0200F010u) << "import symbol takes the table's address";
  EXPECT_EQ(guest32(0x10000104), 0x02800004u) << "unknown import keeps st_value";
  EXPECT_EQ(guest16(0x10000108), 0xABCDu);
  EXPECT_EQ(guest16(0x1000010A), 0x1234u);
  EXPECT_EQ(guest16(0x1000010C), 0x1235u);
  EXPECT_EQ(guest32(0x10000110), 0u) << "R_PPC_NONE writes nothing";
  EXPECT_EQ(guest32(0x10000114), 0xFFFFFFFFu) << "32-bit wrapping sum";
  EXPECT_EQ(guest32(0x10000118), 0x0200F010u) << ".rpl suffix dropped from the library name";
  EXPECT_EQ(guest32(0x10001000), 0u);
  EXPECT_EQ(guest32(0x10001FFC), 0u) << "NOBITS zero-filled over its whole size";
  EXPECT_EQ(guest32(0x10003000), 0xAAAAAAAAu) << "non-allocated sections are not placed";
  EXPECT_EQ(guest32(0x02800000), 0xAAAAAAAAu) << "import sections are not placed";
  ASSERT_EQ(fixups.size(), 1u);
  EXPECT_EQ(fixups[0].address, 0x02000000u);
  EXPECT_EQ(fixups[0].target, 0x1234ABD1u);
}

// A relocation into an allocated import section is applied where the section lives, and
// only within that section's own range.
TEST_F(RpxLoader, RelocationsIntoAnImportSectionApplyInItsOwnRange) {
  // The only relocation writes 0x10000004 at the given address, aimed at an import section that
  // spans 0x02800000 to 0x02800007.
  const auto image = [](u32 offset) {
    RpxImage image;
    const u16 data = image.add({.name = ".data", .flags = 0x3, .addr = 0x10000000, .data = std::vector<u8>(0x10, 0)});
    const u16 imports = image.add({.name = ".fimport_coreinit", .type = 0x80000002, .flags = 0x2,
                                   .addr = 0x02800000, .data = be_words({0xDEAD0000, 0xDEAD0001})});
    const u16 symtab = image.add_symbols({{"x", 0x10000004, data}});
    image.add_relocations(".rela.fimport_coreinit", imports, symtab, {{offset, 1, 1, 0}});
    return image.build();
  };
  // Zeroed first, since the loader does not copy this section and an earlier test may have left
  // bytes here.
  fill(0x02800000, 0, 8);
  const auto result = rpx::place_and_relocate(rpx::parse_sections(image(0x02800004)));
  EXPECT_EQ(result.relocations, 1u);
  EXPECT_EQ(guest32(0x02800004), 0x10000004u);
  EXPECT_EQ(guest32(0x02800000), 0u) << "the import section itself is not copied";

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Just past the end, across the end (bytes 06 to 09), and the word right before the start.
  for (u32 outside : {0x02800008u, 0x02800006u, 0x027FFFFCu}) {
    SCOPED_TRACE(outside);
    EXPECT_EXIT(rpx::place_and_relocate(rpx::parse_sections(image(outside))), ::testing::ExitedWithCode(1),
                "lies outside the loaded sections");
  }
}

TEST_F(RpxLoader, ParsesNamesAndInflatesInFileOrder) {
  Standard s;
  auto sections = rpx::parse_sections(s.image.build());
  ASSERT_GT(sections.size(), size_t(s.data));
  EXPECT_EQ(sections[0].name, "");
  EXPECT_EQ(sections[s.text].name, ".text");
  EXPECT_EQ(sections[s.text].data, be_words({0x48000001, 0x60000000, 0x4E800020}));
  EXPECT_NE(sections[s.text].sh_size, 12u) << "sh_size stays the compressed size";
  EXPECT_EQ(sections[s.data].data.size(), 0x100u);
  EXPECT_EQ(sections[4].data.size(), 0u) << "NOBITS reads nothing";
  EXPECT_EQ(sections[4].sh_size, 0x1000u);
}

// Code at 0x02000000 leaves data_end at 0, while 0x1000 bytes of data at 0x10000000 move it to
// 0x10001000, the first address after them.
TEST_F(RpxLoader, CodeSectionDoesNotRaiseDataEndAndOneDataPageDoes) {
  RpxImage code;
  code.add({.name = ".text", .flags = 0x6, .addr = 0x02000000, .data = be_words({1})});
  EXPECT_EQ(rpx::place_and_relocate(rpx::parse_sections(code.build())).data_end, 0u);
  RpxImage data;
  data.add({.name = ".data", .flags = 0x3, .addr = 0x10000000, .data = std::vector<u8>(0x1000, 1)});
  EXPECT_EQ(rpx::place_and_relocate(rpx::parse_sections(data.build())).data_end, 0x10001000u);
}

TEST_F(RpxLoader, ReadsAndHashesTheWholeFile) {
  TempDir dir;
  std::vector<u8> bytes{'a', 'b', 'c'};
  std::ofstream(dir / "f.rpx", std::ios::binary).write("abc", 3);
  EXPECT_EQ(rpx::read_file(dir / "f.rpx"), bytes);
  // The well-known SHA-1 of abc, in lower case; the version check depends on that case.
  EXPECT_EQ(rpx::sha1_hex(bytes), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// Damaged files: each ends through the fatal path with its own text, never a crash.
struct Damage {
  const char* what;
  std::function<std::vector<u8>()> make;
  std::string message;
};

// Applies the change to finished bytes, so one header field can contradict the rest of an
// otherwise consistent image.
std::vector<u8> standard_with(const std::function<void(std::vector<u8>&, Standard&)>& change) {
  Standard s;
  auto bytes = s.image.build();
  change(bytes, s);
  return bytes;
}

std::vector<u8> one_section(RpxSection section) {
  RpxImage image;
  image.add(std::move(section));
  return image.build();
}

// The symbol table holds the null symbol and x, so 0 and 1 are the valid numbers. With the default
// size .data spans 0x10000000 to 0x1000000F.
std::vector<u8> with_relocation(RpxRela rela, u32 data_size = 0x10) {
  RpxImage image;
  const u16 data = image.add({.name = ".data", .flags = 0x3, .addr = 0x10000000,
                              .data = std::vector<u8>(data_size, 0)});
  const u16 symtab = image.add_symbols({{"x", 0x10, data}});
  image.add_relocations(".rela.data", data, symtab, {rela});
  return image.build();
}

// Without a stated size the true 0x80 is written, giving a good image to damage further; 0x7F and
// 0x81 miss it by one either way.
std::vector<u8> compressed(std::optional<u32> stated) {
  return one_section({.name = ".data", .flags = 0x3, .addr = 0x10000000,
                      .data = std::vector<u8>(0x80, 7), .compress = true, .stated_size = stated});
}

// Some rows sit on an edge. The table offset 0xFFFFFF00 plus 14 headers of 40 bytes would wrap to
// 0x130 in 32 bits, back inside the file. Cutting 8 bytes hits section 13 because .shstrtab is
// written last. With .data ending at 0x1000000F, a word at 0x1000000E runs two bytes over and a
// half at 0x1000000F one byte.
std::vector<Damage> damages() {
  return {
      {"header cut", [] { return standard_with([](auto& b, auto&) { b.resize(0x20); }); },
       "RPX is damaged: the file is too short for an ELF header"},
      {"data cut", [] { return standard_with([](auto& b, auto&) { b.resize(b.size() - 8); }); },
       "RPX section 13 lies outside the file"},
      {"table outside",
       [] { return standard_with([](auto& b, auto&) { put_be32(b, 0x20, 0xFFFFFF00); }); },
       "RPX is damaged: the section table lies outside the file"},
      {"small headers",
       [] { return standard_with([](auto& b, auto&) { put_be16(b, 0x2E, 20); }); },
       "RPX is damaged: section headers of 20 bytes are too small"},
      {"name table missing",
       [] { return standard_with([](auto& b, auto&) { put_be16(b, 0x32, 200); }); },
       "RPX is damaged: the section-name table 200 does not exist"},
      {"name outside",
       [] { return standard_with([](auto& b, auto&) { put_be32(b, RpxImage::header_field(1, 0), 0x7000); }); },
       "RPX is damaged: the name of section 1 lies outside the name table"},
      {"stated size larger", [] { return compressed(0x81); }, "RPX section 1 failed to decompress"},
      {"stated size smaller", [] { return compressed(0x7F); }, "RPX section 1 failed to decompress"},
      {"stated size huge", [] { return compressed(0xFFFFFFF0); },
       "RPX section 1 claims 4294967280 bytes when inflated, more than it can hold"},
      {"stream damaged",
       [] {
         auto b = compressed(std::nullopt);
         // Field 16 is the section's file offset. The data there starts with the four-byte size
         // and the two-byte zlib header, so + 6 hits the first bytes of the deflate stream, where
         // 0xFF selects an invalid block type.
         u32 off = get_be32(b, RpxImage::header_field(1, 16));
         put_be32(b, off + 6, 0xFFFFFFFF);
         return b;
       },
       "RPX section 1 failed to decompress"},
      {"too short to be compressed",
       [] {
         auto b = compressed(std::nullopt);
         // Field 20 is the size: 3 bytes cannot even hold the size word.
         put_be32(b, RpxImage::header_field(1, 20), 3);
         return b;
       },
       "RPX section 1 failed to decompress"},
      {"outside guest memory",
       [] { return one_section({.name = ".x", .flags = 0x2, .addr = 0x08000000, .data = be_words({1, 2, 3, 4})}); },
       "RPX section .x (08000000+10) lies outside guest memory"},
      {"into the thunk area",
       [] { return one_section({.name = ".text", .flags = 0x6, .addr = 0x02917FF8, .data = be_words({1, 2, 3})}); },
       "RPX section .text (02917FF8+C) reaches the runtime thunk area"},
      {"overlap",
       [] {
         RpxImage image;
         image.add({.name = ".a", .flags = 0x3, .addr = 0x10000000, .data = be_words({1, 2})});
         // .b has no bytes in the file but still takes 0x10000004 to 0x10000007, the second word
         // of .a.
         image.add({.name = ".b", .type = 8, .flags = 0x3, .addr = 0x10000004, .nobits_size = 4});
         return image.build();
       },
       "RPX sections .a and .b overlap in guest memory"},
      {"relocation outside", [] { return with_relocation({0x30000000, 1, 1, 0}); },
       "RPX relocation at 30000000 lies outside the loaded sections"},
      {"relocation across the end", [] { return with_relocation({0x1000000E, 1, 1, 0}); },
       "RPX relocation at 1000000E lies outside the loaded sections"},
      {"half relocation across the end", [] { return with_relocation({0x1000000F, 1, 4, 0}); },
       "RPX relocation at 1000000F lies outside the loaded sections"},
      {"symbol out of range", [] { return with_relocation({0x10000000, 99, 1, 0}); },
       "RPX is damaged: relocation at 10000000 names symbol 99 of 2"},
      {"type 2", [] { return with_relocation({0x10000000, 1, 2, 0}); },
       "unsupported relocation type 2 at 10000000"},
      {"type 3", [] { return with_relocation({0x10000004, 1, 3, 0}); },
       "unsupported relocation type 3 at 10000004"},
      {"type 7", [] { return with_relocation({0x10000000, 1, 7, 0}); },
       "unsupported relocation type 7 at 10000000"},
      {"type 9", [] { return with_relocation({0x10000000, 1, 9, 0}); },
       "unsupported relocation type 9 at 10000000"},
      {"type 11", [] { return with_relocation({0x10000000, 1, 11, 0}); },
       "unsupported relocation type 11 at 10000000"},
      {"string table missing",
       [] {
         // Field 24 of header 10 is the link from .symtab to its string table.
         return standard_with([](auto& b, auto&) { put_be32(b, RpxImage::header_field(10, 24), 500); });
       },
       "RPX is damaged: the symbol table names string table 500, which does not exist"},
      {"relocation target missing",
       [] {
         // Field 28 of header 11 is the number of the section that .rela.data applies to.
         return standard_with([](auto& b, auto&) { put_be32(b, RpxImage::header_field(11, 28), 77); });
       },
       "RPX is damaged: relocation section .rela.data targets section 77, which does not exist"},
      {"relocations without symbols",
       [] {
         RpxImage image;
         const u16 data = image.add({.name = ".data", .flags = 0x3, .addr = 0x10000000, .data = be_words({0})});
         // Link 0 names the null section, which has no symbols, so even symbol 0 is out of range.
         image.add_relocations(".rela.data", data, 0, {{0x10000000, 0, 1, 0}});
         return image.build();
       },
       "RPX is damaged: relocation at 10000000 names symbol 0 of 0"},
  };
}

TEST_F(RpxLoader, DamagedFilesEndWithTheirFatalText) {
  for (const Damage& d : damages()) {
    SCOPED_TRACE(d.what);
    const std::vector<u8> bytes = d.make();
    // Parsing and placing share one death statement, so a row passes whichever stage rejects it.
    // HasSubstr compares literally, which matters because some messages contain ( and +, which a
    // regular expression would interpret.
    EXPECT_EXIT(rpx::place_and_relocate(rpx::parse_sections(bytes)), ::testing::ExitedWithCode(1),
                HasSubstr("E [fatal] " + d.message));
  }
}

TEST_F(RpxLoader, DamagedStandardImageSectionIndicesAreTheOnesTheTableNames) {
  // The damage table relies on the standard image's layout.
  Standard s;
  auto sections = rpx::parse_sections(s.image.build());
  EXPECT_EQ(sections[10].name, ".symtab");
  EXPECT_EQ(sections[11].name, ".rela.data");
  EXPECT_EQ(sections.size(), 14u);
}

TEST_F(RpxLoader, VersionCheckRefusesAnyOtherFileBeforePlacing) {
  TempDir dir;
  Standard s;
  auto bytes = s.image.build();
  const auto path = dir / "ostra.rpx";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string good = rpx::sha1_hex(bytes);
  // The same hash in capitals must be refused too: the comparison is exact.
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  const std::string bad = std::string(40, '0');
  for (const std::string& expected : {bad, upper}) {
    // load() takes the expected hash from this global record, so it has to be set before each
    // call.
    ks::game_module::loaded.game_info.rpx_sha1 = expected.c_str();
    EXPECT_EXIT(rpx::load(path), ::testing::ExitedWithCode(1),
        HasSubstr(path.string() + " does not match the version this build was recompiled from.\n"
                  "Expected SHA-1 " + expected + ", got " + good +
                  ".\nKestrel supports The Starfold HD (USA, WUP-P-QXVE) v0 only."));
  }
  ks::game_module::loaded.game_info.rpx_sha1 = good.c_str();
  ::testing::internal::CaptureStderr();
  auto r = rpx::load(path);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.data_end, 0x10002000u);
  // Same data end and count as in the placing test, since it is the same image.
  EXPECT_THAT(err, HasSubstr("loaded ostra.rpx (data ends at 10002000, 7 relocations applied)"));
}

TEST_F(RpxLoader, MissingFileIsFatal) {
  TempDir dir;
  EXPECT_EXIT(rpx::read_file(dir / "none.rpx"), ::testing::ExitedWithCode(1),
              HasSubstr("E [fatal] cannot open " + (dir / "none.rpx").string()));
}
}  // namespace
