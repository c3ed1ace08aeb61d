/*
 * Loads a test library as the game module and checks the loader's refusal texts, the tables it
 * keeps, the symbol slots it fills and the runtime interface it offers. The library's behaviour is
 * selected through an environment variable that load_variant sets before each load. The loader's
 * state and the two slots are globals shared by the tests. The successful load leaves the module
 * in place, so the tests that expect nothing loaded stand before it.
 */
#include "shell/game_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/guest_context.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {
using ::testing::HasSubstr;
namespace gm = ks::game_module;
namespace fs = std::filesystem;

// The slots this test program requires; the module exports both names.
Hook g_slot_a = nullptr;
Hook g_slot_b = nullptr;
// The nodes and slots live at namespace scope because the registrations below take references and
// pointers to them, which must stay valid whenever a later load looks the symbols up.
gm::RequiredSymbol g_node_a;
gm::RequiredSymbol g_node_b;
// Binding this reference makes the call during static initialisation, so both symbols are required
// before the first test loads anything. The nodes are declared above because initialisation within
// a file runs from top to bottom.
[[maybe_unused]] const auto& g_reg_a = gm::require_symbol(g_node_a, "sub_02000000_orig", &g_slot_a);
[[maybe_unused]] const auto& g_reg_b = gm::require_symbol(g_node_b, "sub_02000010_orig", &g_slot_b);

const fs::path kModule = KS_TEST_MODULE;

// Returns the loader's message, which is empty on success. The variable has to be set first, as
// the variant applies to the load that follows.
std::string load_variant(const std::string& variant) {
  setenv("KS_TEST_MODULE_VARIANT", variant.c_str(), 1);
  return gm::load(kModule);
}

// Runs a hook on a zeroed context and returns r3, the register that carries a PowerPC function's
// result. The second argument is null, so this suits only hooks that don't touch guest memory.
u32 call(Hook h) {
  GuestContext ctx{};
  h(&ctx, nullptr);
  return ctx.gpr[3];
}

const std::string kDamaged = "the game code is damaged: ";

// The export of the module the loader keeps loaded; null when it is not loaded (nothing here
// loads it anew).
void* loaded_export(const char* name) {
#ifdef _WIN32
  // The module is looked up by path, so the separators are first turned into the backslashes
  // Windows prefers. GetModuleHandleW does not load a missing module.
  HMODULE handle = GetModuleHandleW(fs::path(kModule).make_preferred().c_str());
  return handle ? reinterpret_cast<void*>(GetProcAddress(handle, name)) : nullptr;
#else
  // RTLD_NOLOAD makes dlopen return a handle only if the library is already loaded, so a null
  // result here means that the loader did not keep it.
  void* handle = dlopen(kModule.c_str(), RTLD_NOW | RTLD_NOLOAD);
  return handle ? dlsym(handle, name) : nullptr;
#endif
}

TEST(GameModule, RefusalsNameTheirReasonAndLeaveNothingLoaded) {
  // The revision has to match exactly: the runtime reports 0x300, and the variants on either side,
  // 2ff and 301, are both refused. An empty feature name is put into the sentence as it is, which
  // gives "needs , which".
  const std::pair<const char*, std::string> cases[] = {
      {"null_descriptor", kDamaged + "it returned no descriptor"},
      {"version2", "the game code was built for another version of Kestrel"},
      {"revision_2ff", "the game code was built for another version of Kestrel"},
      {"revision_301", "the game code was built for another version of Kestrel"},
      {"null_build_id", kDamaged + "it has no build id"},
      {"feature", "the game code needs vector units, which this version of Kestrel doesn't have"},
      {"empty_feature", "the game code needs , which this version of Kestrel doesn't have"},
      {"null_functions", kDamaged + "its function list is missing"},
      {"null_imports", kDamaged + "its import table is missing"},
      {"bad_slot", kDamaged + "import 1 has slot 2"},
      {"null_import_name", kDamaged + "import 2 has no name"},
      {"null_game_info", kDamaged + "its game information is missing"},
      {"null_sha1", kDamaged + "it names no RPX hash"},
      {"null_symbols", kDamaged + "its symbol list is missing"},
      {"null_code_slot", kDamaged + "its code-table pointer is missing"},
      {"null_interp_slot", kDamaged + "its interpreter flag is missing"},
      {"no_symbol", "the game code has no sub_02000010_orig"},
      {"null_last", "the game code has no sub_02000010_orig"},
      {"behind_end", "the game code has no sub_02000010_orig"},
      {"no_first_symbol", "the game code has no sub_02000000_orig"},
  };
  for (const auto& [variant, text] : cases) {
    SCOPED_TRACE(variant);
    EXPECT_EQ(load_variant(variant), text);
    // Checked after each variant, so a refusal for one missing symbol must not leave the other
    // symbol's slot filled.
    EXPECT_EQ(gm::loaded.descriptor, nullptr);
    EXPECT_EQ(g_slot_a, nullptr) << "no slot keeps a pointer into an unloaded module";
    EXPECT_EQ(g_slot_b, nullptr);
  }
}

TEST(GameModule, FilesThatAreNoModule) {
  ks::test::TempDir dir;
  EXPECT_EQ(gm::load(dir / "kestrel_game.dll"), "the game code hasn't been built yet");
  EXPECT_EQ(gm::load(fs::path()), "the game code hasn't been built yet");
  ks::test::write_text(dir / "kestrel_game.dll", "not a library");
  // The error number comes from the platform, so only the text around it is compared.
  const std::string why = gm::load(dir / "kestrel_game.dll");
  EXPECT_THAT(why, ::testing::StartsWith("couldn't load " + (dir / "kestrel_game.dll").string() + " (error "));
  EXPECT_THAT(why, ::testing::EndsWith(")"));
  // This library does load, but it lacks the module's export, so it gets a message of its own
  // rather than a load error.
  EXPECT_EQ(gm::load(KS_TEST_MODULE_NO_EXPORT),
            std::string(KS_TEST_MODULE_NO_EXPORT) + " is not a Kestrel game module");
  EXPECT_EQ(gm::loaded.descriptor, nullptr);
}

TEST(GameModule, SuccessfulLoadKeepsTheTablesAndFillsTheSlots) {
  // Set before the load, because the hash is expected back in the module's game information below.
  setenv("KS_TEST_RPX_SHA1", "0123456789abcdef0123456789abcdef01234567", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load_variant("twice"), "");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("] game module " + kModule.string() + " (build test-build-1)\n"));
  // A null descriptor ends the test here, before the tables are read through their pointers.
  ASSERT_NE(gm::loaded.descriptor, nullptr);
  EXPECT_EQ(gm::loaded.import_count, 3u);
  EXPECT_STREQ(gm::loaded.imports[2].name, "testData");
  EXPECT_EQ(gm::loaded.functions[0].guest_address, 0x02000100u);
  EXPECT_EQ(gm::loaded.game_info.entry_point, 0x02000100u);
  EXPECT_EQ(gm::loaded.game_info.r13, 0x10008000u);
  EXPECT_EQ(gm::loaded.game_info.r2, 0x10010000u);
  EXPECT_EQ(gm::loaded.game_info.main_stack_size, 0x10000u);
  EXPECT_STREQ(gm::loaded.game_info.rpx_sha1, "0123456789abcdef0123456789abcdef01234567");
  ASSERT_NE(g_slot_a, nullptr);
  EXPECT_EQ(call(g_slot_a), 2u) << "the later of two entries counts";
  EXPECT_EQ(call(g_slot_b), 2u);

  // The module stays loaded; the runtime writes its two variables.
  auto code_table = reinterpret_cast<void* (*)()>(loaded_export("ks_test_code_table"));
  auto interp = reinterpret_cast<u8 (*)()>(loaded_export("ks_test_interp_active"));
  ASSERT_NE(code_table, nullptr);
  ASSERT_NE(interp, nullptr);
  int marker = 0;
  // The address of marker serves only as a recognisable value: reading it back through the
  // module's own export shows that the pointer reached the module's variable.
  gm::publish_code_table(&marker);
  EXPECT_EQ(code_table(), &marker);
  gm::set_interpreter_active(true);
  EXPECT_EQ(interp(), 1);
  gm::set_interpreter_active(false);
  EXPECT_EQ(interp(), 0);
}

TEST(GameModule, RuntimeApiCarriesVersionAndEveryEntry) {
  const RuntimeApi& api = gm::runtime_api();
  EXPECT_EQ(api.version, 1u);
  EXPECT_EQ(api.revision, 0x300u);
  EXPECT_NE(api.indirect_call_miss, nullptr);
  EXPECT_NE(api.reschedule, nullptr);
  EXPECT_NE(api.trap, nullptr);
  EXPECT_NE(api.import_call, nullptr);
  EXPECT_NE(api.probe, nullptr);
  EXPECT_NE(api.interp_call, nullptr);
  EXPECT_NE(api.interp_enter, nullptr);
  ASSERT_NE(api.hooks, nullptr);
  EXPECT_EQ(api.reserved, nullptr);
  GuestContext ctx{};
  // Entering the interpreter at this address reports false here, with a zeroed context and no
  // guest memory.
  EXPECT_FALSE(api.interp_enter(&ctx, nullptr, 0x02000100));
}
}  // namespace
