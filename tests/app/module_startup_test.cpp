// Start-up with a stand-in game module and a generated dump, as a child process, up to the
// binding of the imports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "core/rpx_builder.h"
#include "core/rpx_loader.h"
#include "support/child_process.h"
#include "support/stand_in_run.h"
#include "support/temp_dir.h"

namespace {
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
using namespace ks::test;

// Holds the directory together with the result, so the dump and its hash stay at hand while a test
// checks the output.
struct Run {
  TempDir dir;
  std::string sha1;
  ChildResult result;
};

// A dump whose RPX has code, data ending at data_end and a relocation against an import.
// `env` sets variables over the run's own; a variable given no value is left unset.
std::unique_ptr<Run> run_kestrel(u32 data_end, std::map<std::string, std::optional<std::string>> env = {}) {
  auto r = std::make_unique<Run>();
  RpxImage image;
  const u16 text = image.add({.name = ".text", .flags = 0x6, .addr = 0x02000100,
                              .data = be_words({0x4E800020, 0x4E800020}), .compress = true});
  const u16 data = image.add({.name = ".data", .flags = 0x3, .addr = 0x10000000, .data = be_words({0, 0})});
  // The section starts at 0x10000100 and gets just the size that makes it end at data_end:
  // 0x10001000 gives 0xF00 bytes. A data_end below the start would wrap the unsigned subtraction.
  // It takes its size from nobits_size, so even a large data_end needs no matching data here.
  image.add({.name = ".bss", .type = 8, .flags = 0x3, .addr = 0x10000100, .nobits_size = data_end - 0x10000100});
  const u16 imports = image.add({.name = ".fimport_testlib", .type = 0x80000002, .flags = 0x2,
                                 .addr = 0x02000300, .data = be_words({0})});
  const u16 symtab = image.add_symbols({{"TestFunc", 0x02000300, imports}, {"start", 0x02000100, text}});
  // The two entries target the two words of .data, at 0x10000000 and 0x10000004; the start-up test
  // expects them back as "2 relocations applied".
  image.add_relocations(".rela.data", data, symtab, {{0x10000000, 1, 1, 0}, {0x10000004, 2, 1, 4}});
  const auto bytes = image.build();
  // Hashed from the very bytes written below, so by default the run is told the hash its RPX
  // really has.
  r->sha1 = ks::rpx::sha1_hex(bytes);

  const fs::path dump = r->dir / "dump";
  // An output stream creates no directories, so code/ has to exist before the RPX is written.
  fs::create_directories(dump / "code");
  fs::create_directories(dump / "content");
  write_text(dump / "meta/meta.xml", "<menu><title_id type=\"hexBinary\">000500004B535431</title_id></menu>");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // child starts.
  std::ofstream(dump / "code/ostra.rpx", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ChildOptions o = stand_in_module_run(r->dir.path(), dump, KS_TEST_MODULE, r->sha1);
  // Runs after stand_in_module_run so that the caller's values win. An empty string is still a
  // value: it sets the variable to nothing, while nullopt erases it.
  for (auto& [k, v] : env) {
    if (v)
      o.env[k] = *v;
    else
      o.env.erase(k);
  }
  // The run reaches the main loop: once the GPU thread runs, a SIGTERM closes the window as
  // the user would.
  o.signal_when_err_contains = "GPU thread started (";
  // A run that fails early never prints the awaited text, so no signal is sent on its account and
  // the exit code is the program's own.
  r->result = run_child(KS_TEST_KESTREL, o);
  return r;
}

// Only asks whether the variable is set, not whether a display answers. The tests for a missing,
// unusable or mismatched module don't ask, so they run without a display too.
bool have_display() { return std::getenv("DISPLAY") != nullptr; }

TEST(ModuleStartup, LoadsModuleAndRpxAndBindsTheImports) {
  if (!have_display()) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  auto r = run_kestrel(0x10001000);
  const std::string& err = r->result.err;
  EXPECT_EQ(r->result.exit_code, 0) << err;
  // Each find gives an offset into the error output; comparing the offsets below proves the order
  // of the start-up steps.
  const auto module = err.find("] game module " KS_TEST_MODULE " (build test-build-1)\n");
  const auto memory = err.find("] guest memory at host 0x");
  const auto rpx = err.find("] loaded ostra.rpx (data ends at 10001000, 2 relocations applied)\n");
  const auto warn = err.find("] W no initializer for data import testlib::testData\n");
  const auto imports = err.find("] imports: 0/2 functions implemented, 1 data imports\n");
  // These must be assertions that stop the test: npos is the largest offset, so a missing later
  // line would otherwise pass the "less than" checks.
  ASSERT_NE(module, std::string::npos) << err;
  ASSERT_NE(memory, std::string::npos) << err;
  ASSERT_NE(rpx, std::string::npos) << err;
  ASSERT_NE(warn, std::string::npos) << err;
  ASSERT_NE(imports, std::string::npos) << err;
  EXPECT_LT(module, memory);
  EXPECT_LT(memory, rpx);
  EXPECT_LT(rpx, warn);
  EXPECT_LT(warn, imports);
  const auto gpu = err.find("] GPU thread started (1280x720)\n");
  ASSERT_NE(gpu, std::string::npos) << err;
  EXPECT_LT(imports, gpu);
  const auto closed = err.find("] window closed, exiting\n");
  ASSERT_NE(closed, std::string::npos) << err;
  EXPECT_LT(gpu, closed);
  // llvmpipe is Mesa's software renderer, so the test passes only where the run picks it; a
  // hardware GPU would print another name.
  EXPECT_THAT(err, HasSubstr("] [lib] Using GPU: llvmpipe"));
  EXPECT_THAT(err, HasSubstr("] [hle]   missing testlib::TestFunc\n"));
  EXPECT_THAT(err, Not(HasSubstr("[fatal]")));
}

TEST(ModuleStartup, WithoutTheVulkanLoaderEndsBeforeTheGpuThread) {
  if (!have_display()) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  // A sanitizer build wants its runtime first; the preloaded library comes before it. The
  // suite's own options stay.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options are separated by colons, so the extra one is appended after the existing ones. The
  // null check matters because a std::string can't be built from a null pointer.
  auto r = run_kestrel(0x10001000, {{"LD_PRELOAD", KS_HIDE_VULKAN_LOADER},
                                    {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}});
  EXPECT_EQ(r->result.exit_code, 1) << r->result.err;
  EXPECT_THAT(r->result.err, HasSubstr("] [lib] Vulkan loader not available. Outdated graphics driver or "
                                       "Vulkan runtime not installed?\n"));
  EXPECT_THAT(r->result.err, HasSubstr("E [fatal] Vulkan is not available. Kestrel needs a GPU with Vulkan 1.1 "
                                       "or newer and an up-to-date driver.\n"));
  EXPECT_THAT(r->result.err, Not(HasSubstr("GPU thread started")));
}

TEST(ModuleStartup, WithoutAVulkanDriverTheRendererFailsToStart) {
  if (!have_display()) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  // The variable replaces the loader's own search for drivers. The loader is still there but finds
  // none, so the failure comes later than in the test above and has another message.
  auto r = run_kestrel(0x10001000, {{"VK_ICD_FILENAMES", "/nonexistent/icd.json"}});
  EXPECT_EQ(r->result.exit_code, 1) << r->result.err;
  EXPECT_THAT(r->result.err, HasSubstr("E [fatal] Failed to initialize the Vulkan renderer: "));
  EXPECT_THAT(r->result.err, Not(HasSubstr("GPU thread started")));
}

TEST(ModuleStartup, DataMayEndExactlyWhereTheSystemAreaBegins) {
  if (!have_display()) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  // The end address is exclusive: here .bss is 0x4FFF00 bytes long and its last byte lies at
  // 0x104FFFFF. One byte more, in the second run, is already refused.
  auto fits = run_kestrel(0x10500000);
  EXPECT_EQ(fits->result.exit_code, 0) << fits->result.err;
  auto over = run_kestrel(0x10500001);
  EXPECT_EQ(over->result.exit_code, 1);
  EXPECT_THAT(over->result.err, HasSubstr("E [fatal] RPX data overlaps the runtime system area\n"));
  // The overlap has to end the run before the imports are bound.
  EXPECT_THAT(over->result.err, Not(HasSubstr("imports:")));
}

// Without a toolchain beside the program, the end names its folder and the pieces it lacks as
// the README does, and the README's section that says what goes there.
TEST(ModuleStartup, MissingModuleEndsWithTheBuildHint) {
  auto r = run_kestrel(0x10001000, {{"KS_GAME_MODULE", std::nullopt}});
  EXPECT_EQ(r->result.exit_code, 1);
  // The folder is derived from the program's own path, not from the working directory.
  EXPECT_THAT(r->result.err,
              HasSubstr("E [fatal] the game code hasn't been built yet. Kestrel builds the game module from your "
                        "dump with the toolchain in " + (fs::path(KS_TEST_KESTREL).parent_path() / "toolchain").string() +
                        ", which lacks toolchain/python/python3, toolchain/llvm/clang, toolchain/llvm/ld.lld and "
                        "toolchain/recomp/tools/recomp/recomp.py: put its pieces there as the README says under \"Set "
                        "up and run (Debian 12)\" (or set KS_GAME_MODULE to a kestrel_game.dll built from this dump, "
                        "as that README says).\n"));
  EXPECT_THAT(r->result.err, Not(HasSubstr("build.bat")));
  EXPECT_THAT(r->result.err, Not(HasSubstr("guest memory at host")));
}

// A module the user names and Kestrel cannot use ends the run with the variable, the file and
// why: neither another module nor the advice to set the variable stands in for it.
TEST(ModuleStartup, ANamedModuleThatCannotBeUsedEndsTheRun) {
  TempDir files;
  // Exists but can't be loaded, which separates this case from the first row, whose folder is
  // never created.
  write_text(files / "text.dll", "not a library");
  struct Row {
    const char* what;
    fs::path module;
    std::string why;
    std::string variant;  // of the stand-in module
  };
  const Row rows[] = {
      {"not there", files / "gone/kestrel_game.dll", "is not there", ""},
      {"no library", files / "text.dll", "can't be used: couldn't load " + (files / "text.dll").string() + " (error ",
       ""},
      {"refused by its check", KS_TEST_MODULE, "can't be used: the game code was built for another version of Kestrel.",
       "version2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto r = run_kestrel(0x10001000, {{"KS_GAME_MODULE", row.module.string()}, {"KS_TEST_MODULE_VARIANT", row.variant}});
    EXPECT_EQ(r->result.exit_code, 1);
    EXPECT_THAT(r->result.err, HasSubstr("E [fatal] KS_GAME_MODULE names " + row.module.string() + ", which " + row.why));
    EXPECT_THAT(r->result.err, HasSubstr("Name a kestrel_game.dll built from this dump, or unset KS_GAME_MODULE to "
                                         "play the one Kestrel builds.\n"));
    // Neither a build nor the hint from the missing-module case may appear.
    EXPECT_THAT(r->result.err, Not(HasSubstr("building it")));
    EXPECT_THAT(r->result.err, Not(HasSubstr("or set KS_GAME_MODULE")));
  }
}

TEST(ModuleStartup, WrongRpxVersionIsFatalBeforeAnythingIsPlaced) {
  // Has the 40 digits of a SHA-1 in hex, so the expected hash is well formed and simply differs.
  // The dump stays the same as in the other tests.
  const std::string other(40, 'f');
  auto r = run_kestrel(0x10001000, {{"KS_TEST_RPX_SHA1", other}});
  EXPECT_EQ(r->result.exit_code, 1);
  // Finding r->sha1 in the message shows that the program hashed the file in the dump.
  EXPECT_THAT(r->result.err,
              HasSubstr("ostra.rpx does not match the version this build was recompiled from.\nExpected "
                        "SHA-1 " + other + ", got " + r->sha1 + ".\nKestrel supports"));
  EXPECT_THAT(r->result.err, Not(HasSubstr("loaded ostra.rpx")));
}
}  // namespace
