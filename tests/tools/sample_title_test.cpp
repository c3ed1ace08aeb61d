// The sample title as the packer writes it: the loader places and relocates it, its dump
// traps everywhere the copy has code, and the stand-in translator sees its functions and
// imports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "core/loaded_module.h"
#include "core/rpx_loader.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Three tests parse the packed files from this directory in-process, and the last one hands the
// dump to a child process. The dump and the copy each hold a file of the same name, so the path's
// first folder decides which one a test sees. Only the loader test changes process-wide state: the
// guest memory and the loaded module's import table.
const fs::path kSample = KS_SAMPLE_DIR;

// The result points into the caller's vector, so it is valid only while that vector lives
// unchanged. The first match wins, and an absent name gives null.
const ks::rpx::Section* find(const std::vector<ks::rpx::Section>& sections, const std::string& name) {
  for (const auto& s : sections)
    if (s.name == name) return &s;
  return nullptr;
}

// There is no bounds check: at + 4 must not pass the end of d.
u32 word(const std::vector<u8>& d, size_t at) { return ks::mem::load_be<u32>(d.data() + at); }

TEST(SampleTitle, CopyHasCodeImportsAndCompressedSections) {
  auto sections = ks::rpx::parse_sections(ks::rpx::read_file(kSample / "copy/code/ostra.rpx"));
  const auto* text = find(sections, ".text");
  const auto* imports = find(sections, ".fimport_coreinit");
  const auto* rodata = find(sections, ".rodata");
  ASSERT_TRUE(text && imports && rodata);
  EXPECT_EQ(text->sh_addr, 0x02000000u);
  EXPECT_EQ(rodata->sh_addr, 0x10000000u);
  EXPECT_EQ(imports->sh_type, ks::rpx::SHT_RPL_IMPORTS);
  EXPECT_TRUE(text->sh_flags & ks::rpx::SHF_RPL_ZLIB);
  EXPECT_LT(text->sh_addr + text->data.size(), 0x02918000u) << "code ends below the thunk area";
  ASSERT_TRUE(find(sections, ".rela.text"));
}

TEST(SampleTitle, DumpTrapsWhereTheCopyHasCode) {
  auto dump = ks::rpx::parse_sections(ks::rpx::read_file(kSample / "dump/code/ostra.rpx"));
  auto copy = ks::rpx::parse_sections(ks::rpx::read_file(kSample / "copy/code/ostra.rpx"));
  const auto* dtext = find(dump, ".text");
  const auto* ctext = find(copy, ".text");
  ASSERT_TRUE(dtext && ctext);
  ASSERT_EQ(dtext->data.size(), ctext->data.size()) << "no bytes added";
  // ASSERT rather than EXPECT, so a wrong dump reports its first bad offset and stops.
  for (size_t at = 0; at < dtext->data.size(); at += 4) ASSERT_EQ(word(dtext->data, at), 0x7FE00008u) << at;
  EXPECT_FALSE(find(dump, ".rela.text")) << "code relocations would change the trap words";
  EXPECT_EQ(find(dump, ".rodata")->data, find(copy, ".rodata")->data);
}

TEST(SampleTitle, LoaderPlacesAndRelocatesTheCopy) {
  // Placing writes into guest memory and host_ptr reads it back, so the reservation comes first.
  ks::mem::reserve_guest_memory();
  // The module names where the imports' stubs live; the copy's calls already branch there.
  static const ImportEntry imports[] = {{0, 0, "coreinit", "OSReport", 1, {}, 0x02000600},
                                        {1, 0, "coreinit", "exit", 1, {}, 0x02000608}};
  // The array is static because loaded still refers to it after the test returns; import_count
  // must match its two entries.
  ks::game_module::loaded.imports = imports;
  ks::game_module::loaded.import_count = 2;
  auto sections = ks::rpx::parse_sections(ks::rpx::read_file(kSample / "copy/code/ostra.rpx"));
  std::vector<ks::rpx::Rel24Fixup> fixups;
  const auto r = ks::rpx::place_and_relocate(sections, &fixups);
  EXPECT_GE(r.relocations, 2u) << "the string address in main is relocated (high and low half)";
  EXPECT_GT(r.data_end, 0x10000000u);
  EXPECT_LE(r.data_end, 0x10500000u);
  const auto* text = find(sections, ".text");
  // The placed code must equal the section's words even after relocation.
  for (size_t at = 0; at < text->data.size(); at += 4)
    ASSERT_EQ(ks::mem::load_be<u32>(ks::mem::host_ptr(0x02000000 + u32(at))), word(text->data, at)) << at;
  bool calls_report = false;
  for (const auto& f : fixups) calls_report = calls_report || f.target == 0x02000600;
  EXPECT_TRUE(calls_report) << "a branch to the OSReport stub";
  // The string ends at the first zero byte, so the format text must be part of the first string in
  // .rodata.
  const std::string text_at_rodata(reinterpret_cast<const char*>(ks::mem::host_ptr(0x10000000)));
  EXPECT_THAT(text_at_rodata, HasSubstr("sample title: argc %d"));
}

TEST(SampleTitle, StandInTranslatorSeesFunctionsAndImports) {
  ks::test::TempDir d;
  ks::test::ChildOptions o;
  // The dump's code is all trap words, so the function count below can't come from decoding
  // instructions.
  o.args = {KS_RECOMP_PY, (kSample / "dump/code/ostra.rpx").string(), "--out", (d / "src").string()};
  auto r = ks::test::run_child(KS_PYTHON3, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("8 functions, 50 imports"));
  const std::string module = ks::test::read_text(d / "src/module.cpp");
  EXPECT_THAT(module, HasSubstr("\"coreinit\", \"OSReport\", 1"));
  EXPECT_THAT(module, HasSubstr("\"coreinit\", \"exit\", 1"));
}
}  // namespace
