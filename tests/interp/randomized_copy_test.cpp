// Loading a randomized copy over the dump: the copy's sections in guest memory, its changed
// and appended code found by comparing the code sections and run by the interpreter, and
// every copy that is not a copy of this game refused.
#include "core/interp/randomized_copy.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/code_table.h"
#include "core/loaded_module.h"
#include "core/rpx_builder.h"
#include "interp_harness.h"
#include "support/temp_dir.h"

namespace {
using ::testing::HasSubstr;
using namespace ks::test;
namespace interp = ks::interp;

constexpr u32 kText = 0x02000000;
constexpr u32 kF0 = kText + 0x08, kF1 = kText + 0x10, kF2 = kText + 0x20, kTextEnd = kText + 0x40;
constexpr u32 kNop = 0x60000000, kBlr = 0x4E800020;
u32 li(u32 d, s32 v) { return enc_d(14, d, 0, u32(v)); }
u32 addi(u32 d, u32 a, s32 v) { return enc_d(14, d, a, u32(v)); }

// Stand-ins for the recompiled bodies of the dump's three functions.
void host_f0(GuestContext* c, u8*) { c->gpr[3] = 2; }
void host_f1(GuestContext* c, u8*) { c->gpr[3] = 5; }
void host_f2(GuestContext* c, u8*) { c->gpr[3] = 7; }
// Recompiled code that calls f1: it offers the call to the interpreter first, as the game
// module does for every function, and goes on with its own work afterwards.
void host_caller(GuestContext* c, u8* mem) {
  if (!interp::try_enter(c, mem, kF1)) host_f1(c, mem);
  c->gpr[3] *= 2;
}

const FunctionEntry kFunctions[] = {
    {kF2, 0, &host_f2}, {kF0, 0, &host_f0}, {kF1, 0, &host_f1}, {kF1, 0, &host_f1}, {0, 0, nullptr}};

// Two padding words, then f0 (li r3,2; blr), f1 (li r3,5; blr), f2 (li r3,7; blr; six nops).
std::vector<u32> dump_words() {
  return {kNop, kNop, li(3, 2), kBlr, li(3, 5), kBlr, kNop, kNop,
          li(3, 7), kBlr, kNop, kNop, kNop, kNop, kNop, kNop};
}

std::vector<u8> words_to_bytes(const std::vector<u32>& words) {
  std::vector<u8> b(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) put_be32(b, 4 * i, words[i]);
  return b;
}

struct Rpx {
  std::vector<u32> text;
  u32 text_addr = kText;
  u32 data_word = 0x11111111;
  std::vector<RpxRela> rel24;  // R_PPC_REL24 against .text symbols
  std::vector<RpxSymbol> symbols;
  bool text_named = true;
  std::vector<u8> build() const {
    RpxImage image;
    const u16 text_index = image.add({.name = text_named ? ".text" : ".code", .flags = 0x6,
                                      .addr = text_addr, .data = words_to_bytes(text), .compress = true});
    const u16 data_index = image.add({.name = ".data", .flags = 0x3, .addr = 0x10000000, .data = be_words({data_word})});
    (void)data_index;
    std::vector<RpxSymbol> syms = symbols;
    for (RpxSymbol& s : syms) s.shndx = text_index;
    const u16 symtab = image.add_symbols(syms);
    if (!rel24.empty()) image.add_relocations(".rela.text", text_index, symtab, rel24);
    return image.build();
  }
};

class RandomizedCopy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void SetUp() override {
    ks::mem::reserve_guest_memory();
    ks::game_module::loaded.functions = kFunctions;
    ks::dispatch::set_code_entry(kF0, &host_f0);
    ks::dispatch::set_code_entry(kF1, &host_f1);
    ks::dispatch::set_code_entry(kF2, &host_f2);
    dump.text = dump_words();
    write(dir / "dump.rpx", dump.build());
    sha1 = ks::rpx::sha1_hex(dump.build());
    ks::game_module::loaded.game_info.rpx_sha1 = sha1.c_str();
  }
  static void write(const std::filesystem::path& p, const std::vector<u8>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // Loads copy over the dump; returns the log.
  std::string load(const Rpx& copy) {
    write(dir / "copy.rpx", copy.build());
    ::testing::internal::CaptureStderr();
    result = ks::rpx::load_randomized(dir / "dump.rpx", dir / "copy.rpx");
    return ::testing::internal::GetCapturedStderr();
  }
  std::string summary(u32 changed, u32 added) const {
    return fmt::format("loaded {} over the original (data ends at 10000004, 0 relocations, {} changed functions, {} bytes of added code)",
                       (dir / "copy.rpx").string(), changed, added);
  }
  TempDir dir;
  Rpx dump;
  std::string sha1;
  ks::rpx::LoadResult result;
};

TEST_F(RandomizedCopy, ChangedFunctionRunsThroughTryEnterAndReturnsToRecompiledCode) {
  Rpx copy = dump;
  copy.data_word = 0x22222222;
  // f1 becomes: bl f0; addi r3,r3,40; bl added; blr. Both bl words encode a branch to
  // themselves: only the copy's relocations say where they go.
  copy.text[4] = 0x48000001;
  copy.text[5] = addi(3, 3, 40);
  copy.text[6] = 0x48000001;
  copy.text[7] = kBlr;
  // Appended code after the dump's end: addi r3,r3,100; blr.
  copy.text.push_back(addi(3, 3, 100));
  copy.text.push_back(kBlr);
  copy.symbols = {{"f0", kF0, 0}, {"added", kTextEnd, 0}};
  copy.rel24 = {{kF1, 1, 10, 0}, {kF1 + 8, 2, 10, 0}};
  const std::string log = load(copy);
  EXPECT_THAT(log, HasSubstr("interpreter: 1 patched functions, 2 interpreted code ranges"));
  EXPECT_THAT(log, HasSubstr(summary(1, 8)));
  EXPECT_EQ(result.data_end, 0x10000004u);
  EXPECT_EQ(ks::mem::load_be<u32>(ks::mem::host_ptr(0x10000000)), 0x22222222u);  // the copy's data
  EXPECT_EQ(ks::mem::load_be<u32>(ks::mem::host_ptr(kF1)), 0x48000001u);          // REL24 not written

  GuestContext ctx{};
  host_caller(&ctx, ks::mem::guest_base);
  // f0's recompiled body gives 2, f1's new code adds 40, the appended code 100, and the
  // recompiled caller doubles what the interpreter left in r3.
  EXPECT_EQ(ctx.gpr[3], 284u);
  // An unchanged function is not entered.
  EXPECT_FALSE(interp::try_enter(&ctx, ks::mem::guest_base, kF2));
  EXPECT_FALSE(interp::is_interpreted(kF0));
  EXPECT_TRUE(interp::is_interpreted(kF1 + 12));
  EXPECT_FALSE(interp::is_interpreted(kF2));
  EXPECT_TRUE(interp::is_interpreted(kTextEnd + 4));
  EXPECT_FALSE(interp::is_interpreted(kTextEnd + 8));
}

struct CompareCase {
  const char* what;
  std::vector<std::pair<u32, u32>> changes;  // word index, new word
  int length_change;                         // words appended (> 0) or dropped (< 0)
  u32 changed, added;
  std::vector<u32> interpreted, recompiled;  // addresses to probe
};

TEST_F(RandomizedCopy, FindsChangedFunctionsAndAddedCode) {
  const CompareCase cases[] = {
      {"identical", {}, 0, 0, 0, {}, {kF0, kF1, kF2}},
      {"two words in one function", {{4, kNop}, {5, kNop}}, 0, 1, 0, {kF1, kF1 + 12}, {kF0, kF2}},
      {"last function runs to the end of .text", {{12, kBlr}}, 0, 1, 0, {kF2, kTextEnd - 4}, {kF1, kTextEnd}},
      {"word before the first function", {{0, kBlr}}, 0, 0, 0, {}, {kText, kF0}},
      {"0x100 bytes appended", {}, 64, 0, 256, {kTextEnd, kTextEnd + 0xFC}, {kTextEnd + 0x100, kF2}},
      {"shorter copy is compared over its length", {{2, kNop}, {9, kNop}}, -8, 1, 0, {kF0}, {kF1, kF2}},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.what);
    Rpx copy = dump;
    for (auto [index, word] : c.changes) copy.text[index] = word;
    if (c.length_change > 0) copy.text.insert(copy.text.end(), size_t(c.length_change), kNop);
    if (c.length_change < 0) copy.text.resize(copy.text.size() + c.length_change);
    const std::string log = load(copy);
    EXPECT_THAT(log, HasSubstr(summary(c.changed, c.added)));
    for (u32 a : c.interpreted) EXPECT_TRUE(interp::is_interpreted(a)) << std::hex << a;
    for (u32 a : c.recompiled) EXPECT_FALSE(interp::is_interpreted(a)) << std::hex << a;
    EXPECT_EQ(interp::active(), c.changed + c.added > 0);
  }
}

TEST_F(RandomizedCopy, WrongDumpStopsWithTheShortVersionMessage) {
  const std::string wrong(40, '0');
  ks::game_module::loaded.game_info.rpx_sha1 = wrong.c_str();
  write(dir / "copy.rpx", dump.build());
  // Each death test runs in a fresh copy of the program with its own temporary folder, so
  // the messages are matched from the file name on.
  EXPECT_EXIT(ks::rpx::load_randomized(dir / "dump.rpx", dir / "copy.rpx"), ::testing::ExitedWithCode(1),
              HasSubstr("/dump.rpx does not match the version this build was recompiled from.\nKestrel "
                               "supports The Starfold HD (USA, WUP-P-QXVE) v0 only."));
  EXPECT_EXIT(ks::rpx::load_randomized(dir / "dump.rpx", dir / "copy.rpx"), ::testing::ExitedWithCode(1),
              ::testing::Not(HasSubstr("Expected SHA-1")));
}

TEST_F(RandomizedCopy, RefusesCopiesThatAreNotCopiesOfThisGame) {
  EXPECT_EXIT(ks::rpx::load_randomized(dir / "dump.rpx", dir / "missing.rpx"), ::testing::ExitedWithCode(1),
              ::testing::ContainsRegex("cannot open /.*/missing.rpx"));
  Rpx moved = dump;
  moved.text_addr = kText + 0x1000;
  write(dir / "copy.rpx", moved.build());
  EXPECT_EXIT(ks::rpx::load_randomized(dir / "dump.rpx", dir / "copy.rpx"), ::testing::ExitedWithCode(1),
              HasSubstr("its .text lies at 02001000, the original's at 02000000"));
  Rpx unnamed = dump;
  unnamed.text_named = false;
  write(dir / "copy.rpx", unnamed.build());
  EXPECT_EXIT(ks::rpx::load_randomized(dir / "dump.rpx", dir / "copy.rpx"), ::testing::ExitedWithCode(1),
              HasSubstr("has no .text section"));
  std::vector<u8> damaged = dump.build();
  damaged.resize(damaged.size() / 2);
  write(dir / "copy.rpx", damaged);
  EXPECT_EXIT(ks::rpx::load_randomized(dir / "dump.rpx", dir / "copy.rpx"), ::testing::ExitedWithCode(1),
              HasSubstr("RPX"));
}

TEST_F(RandomizedCopy, RefusesCodeReachingTheThunkArea) {
  // A dump whose code ends just below the thunk area, and a copy that appends past it.
  Rpx near = dump;
  near.text_addr = ks::dispatch::kThunkAreaBegin - 0x40;
  write(dir / "dump.rpx", near.build());
  sha1 = ks::rpx::sha1_hex(near.build());
  ks::game_module::loaded.game_info.rpx_sha1 = sha1.c_str();
  Rpx longer = near;
  longer.text.insert(longer.text.end(), 4, kNop);
  write(dir / "copy.rpx", longer.build());
  EXPECT_EXIT(ks::rpx::load_randomized(dir / "dump.rpx", dir / "copy.rpx"), ::testing::ExitedWithCode(1),
              HasSubstr("RPX section .text (02917FC0+50) reaches the runtime thunk area"));
  // Ending exactly at the thunk area is fine.
  write(dir / "copy.rpx", near.build());
  ::testing::internal::CaptureStderr();
  ks::rpx::load_randomized(dir / "dump.rpx", dir / "copy.rpx");
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("0 changed functions, 0 bytes of added code"));
}
}  // namespace
