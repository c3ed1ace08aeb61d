// A stand-in game module for the loader's and the start-up's tests. KS_TEST_MODULE_VARIANT
// picks a fault; KS_TEST_RPX_SHA1 names the RPX it claims to be built from and
// KS_TEST_MODULE_BUILD_ID its build id.
#include <cstdlib>
#include <string>
#include <vector>

#include "base/game_module_abi.h"
#include "core/guest_context.h"

namespace {
void returns_one(GuestContext* c, uint8_t*) { c->gpr[3] = 1; }
void returns_two(GuestContext* c, uint8_t*) { c->gpr[3] = 2; }
void entry(GuestContext* c, uint8_t*) { c->gpr[3] = 0x100; }

void* g_code_table = nullptr;
uint8_t g_interp_active = 0;

const FunctionEntry kFunctions[] = {
    {0x02000100, 0, &entry},
    {0x02000200, 0, &returns_one},
    {0, 0, nullptr},
};

// The slots the high frame-rate mode requires, so the module keeps loading once it joins.
const char* const kHighFpsSlots[] = {
    "sub_02746790_orig", "sub_0274C874_orig", "sub_02747BDC_orig", "sub_027BF048_orig",
    "sub_027DBC2C_orig", "sub_027DDBB0_orig", "sub_0282685C_orig", "sub_0282167C_orig",
    "sub_027F2FC4_orig", "sub_025DE37C_orig", "sub_025CBB90_orig", "sub_02524CA0_orig",
    "sub_02524DA0_orig", "sub_02524EA0_orig", "sub_02524FA0_orig", "sub_025250A0_orig",
    "sub_0256C8FC_orig", "sub_02518798_orig"};

struct Module {
  std::string sha1;
  std::string build_id;
  std::vector<ImportEntry> imports;
  std::vector<SymbolEntry> symbols;
  GameInfo info{};
  GameModuleDescriptor descriptor{};
};
Module g_module;

const void* fn(Hook h) { return reinterpret_cast<const void*>(h); }

std::string env(const char* name, const char* otherwise) {
  const char* v = std::getenv(name);
  return v ? v : otherwise;
}
}  // namespace

extern "C" [[gnu::visibility("default")]] void* ks_test_code_table() { return g_code_table; }
extern "C" [[gnu::visibility("default")]] uint8_t ks_test_interp_active() { return g_interp_active; }

#ifndef KS_TEST_NO_EXPORT
extern "C" [[gnu::visibility("default")]] const GameModuleDescriptor* ks_game_module(const RuntimeApi* api) {
  const std::string v = env("KS_TEST_MODULE_VARIANT", "");
  if (v == "null_descriptor") return nullptr;
  if (!api || api->version != 1 || api->revision != 0x300) return nullptr;
  Module& m = g_module;
  m.sha1 = env("KS_TEST_RPX_SHA1", "0000000000000000000000000000000000000000");
  m.build_id = env("KS_TEST_MODULE_BUILD_ID", "test-build-1");
  m.imports = {
      {0, 0, "testlib", "TestFunc", 1, {}, 0x02000300},
      {1, 0, "testlib", "Missing", 1, {}, 0x02000304},
      {2, 0, "testlib", "testData", 2, {}, 0x10000100},
  };
  if (v == "bad_slot") m.imports[1].slot = 2;
  if (v == "null_import_name") m.imports[2].name = nullptr;

  m.symbols.clear();
  auto add = [&](const char* name, const void* value) { m.symbols.push_back({name, value}); };
  if (v == "twice") add("sub_02000000_orig", fn(&returns_one));
  if (v != "no_first_symbol") add("sub_02000000_orig", fn(v == "twice" ? &returns_two : &returns_one));
  if (v == "behind_end") add(nullptr, nullptr);
  if (v == "null_last") add("sub_02000010_orig", fn(&returns_one));
  if (v != "no_symbol") add("sub_02000010_orig", v == "null_last" ? nullptr : fn(&returns_two));
  for (const char* slot : kHighFpsSlots) add(slot, fn(&returns_one));
  add(nullptr, nullptr);

  m.info = {0x02000100, 0x10008000, 0x10010000, 0x10000, v == "null_sha1" ? nullptr : m.sha1.c_str()};
  GameModuleDescriptor& d = m.descriptor;
  d = {};
  d.version = v == "version2" ? 2 : 1;
  d.revision = v == "revision_2ff" ? 0x2FF : v == "revision_301" ? 0x301 : 0x300;
  d.build_id = v == "null_build_id" ? nullptr
               : v == "other_build" || v == "other_build_and_feature" ? "other-build"
                                                                     : m.build_id.c_str();
  d.missing_feature = v == "feature" || v == "other_build_and_feature" ? "vector units"
                      : v == "empty_feature"                           ? ""
                                                                       : nullptr;
  d.functions = v == "null_functions" ? nullptr : kFunctions;
  d.imports = v == "null_imports" ? nullptr : m.imports.data();
  d.import_count = static_cast<uint32_t>(m.imports.size());
  d.game_info = v == "null_game_info" ? nullptr : &m.info;
  d.symbols = v == "null_symbols" ? nullptr : m.symbols.data();
  d.code_table_slot = v == "null_code_slot" ? nullptr : &g_code_table;
  d.interp_active_slot = v == "null_interp_slot" ? nullptr : &g_interp_active;
  return &d;
}
#endif
