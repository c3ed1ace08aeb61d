// A stand-in game module for the loader's and the start-up's tests. KS_TEST_MODULE_VARIANT
// picks a fault or what the entry does; KS_TEST_RPX_SHA1 names the RPX it claims to be built
// from and KS_TEST_MODULE_BUILD_ID its build id.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/game_module_abi.h"
#include "core/guest_context.h"

namespace {
void returns_one(GuestContext* c, uint8_t*) { c->gpr[3] = 1; }
void returns_two(GuestContext* c, uint8_t*) { c->gpr[3] = 2; }

std::string env(const char* name, const char* otherwise) {
  const char* v = std::getenv(name);
  return v ? v : otherwise;
}

// The "frame_loop" variant: the entry stands for the game's main thread and runs 60 frames
// of a task loop through the runtime's task-loop hook. Its task loop writes one 4-word
// parameter field through the uniform-block hook after calling the rumble-tick gate.
namespace frame_loop {
constexpr uint32_t kLayout = 0x10200000, kDescriptor = 0x10200010, kFieldTable = 0x10200020;
constexpr uint32_t kBlock = 0x10200100, kSource = 0x10200200, kTypeTable = 0x10169D50;
const RuntimeApi* g_api = nullptr;
Hook g_ubo_write = nullptr, g_tick_vibration = nullptr;
uint32_t g_ticks = 0;

void put_be(uint8_t* mem, uint32_t address, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  std::memcpy(mem + address, b, 4);
}
Hook hook(const char* name) {
  for (const HookEntry* e = g_api ? g_api->hooks : nullptr; e && e->name; ++e)
    if (std::strcmp(e->name, name) == 0) return e->function;
  return nullptr;
}
float field_word(uint8_t* mem) {
  float f;
  std::memcpy(&f, mem + kBlock, 4);
  return f;
}

// The game's own uniform-block write: the source words stored little-endian.
void ubo_write_orig(GuestContext* c, uint8_t* mem) {
  for (uint32_t i = 0; i < 4; ++i) {
    uint8_t b[4];
    std::memcpy(b, mem + c->gpr[6] + 4 * i, 4);
    const uint32_t v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    std::memcpy(mem + c->gpr[4] + 4 * i, &v, 4);
  }
}
void vibration_orig(GuestContext*, uint8_t*) { ++g_ticks; }

// The world first (the gate counts the tick), then the drawing of tick number ticks - 1.
void task_loop_orig(GuestContext* c, uint8_t* mem) {
  GuestContext saved = *c;
  if (g_tick_vibration) g_tick_vibration(c, mem);
  *c = saved;
  const float value = 100.0f + 10.0f * float(g_ticks ? g_ticks - 1 : 0);
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  for (uint32_t i = 0; i < 4; ++i) put_be(mem, kSource + 4 * i, bits);
  c->gpr[3] = kLayout;
  c->gpr[4] = kBlock;
  c->gpr[5] = 0;
  c->gpr[6] = kSource;
  c->gpr[7] = 0;
  c->gpr[8] = 1;
  c->lr = 0x02000400;
  if (g_ubo_write) g_ubo_write(c, mem);
  *c = saved;
}

void entry(GuestContext* c, uint8_t* mem) {
  put_be(mem, kLayout, kDescriptor);
  put_be(mem, kDescriptor, kFieldTable);
  mem[kFieldTable] = 1;  // type 1, offset 0
  mem[kFieldTable + 4] = 0;
  mem[kFieldTable + 5] = 0;
  mem[kTypeTable + 3] = 4;  // type 1: 4 components, stride 4 words
  mem[kTypeTable + 5] = 4;
  g_ubo_write = hook("hook_ubo_write");
  g_tick_vibration = hook("hook_tick_vibration");
  Hook task_calc = hook("hook_task_calc");
  std::string fields;
  int frames = 0;
  for (; frames < 60 && task_calc; ++frames) {
    task_calc(c, mem);
    char text[32];
    std::snprintf(text, sizeof text, " %g", double(field_word(mem)));
    fields += text;
  }
  std::fprintf(stderr, "frames %d ticks %u field%s\n", frames, g_ticks, fields.c_str());
  std::fflush(stderr);
  _exit(7);
}
}  // namespace frame_loop

// The "spin" variant: the entry spends its time in one guest function for at least 3 s and
// until the profiler's first report is in kestrel.log (60 s at most).
namespace spin {
bool log_has_report() {
  std::FILE* f = std::fopen("kestrel.log", "r");
  if (!f) return false;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  return text.find("] [profile] CPU samples") != std::string::npos;
}
double seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
[[gnu::noinline]] void spin(GuestContext* c, uint8_t*) {
  const double start = seconds();
  volatile uint32_t counter = 0;
  for (double last_look = start;;) {
    for (uint32_t i = 0; i < (1u << 22); ++i) counter = counter + 1;
    const double now = seconds();
    if (now - start > 60) break;
    if (now - start < 3 || now - last_look < 0.1) continue;
    last_look = now;
    if (log_has_report()) break;
  }
  c->gpr[3] = counter;
}
void entry(GuestContext* c, uint8_t* mem) {
  spin(c, mem);
  std::fprintf(stderr, "spun\n");
  std::fflush(stderr);
  _exit(7);
}
}  // namespace spin

void entry(GuestContext* c, uint8_t* mem) {
  if (env("KS_TEST_MODULE_VARIANT", "") == "frame_loop") return frame_loop::entry(c, mem);
  if (env("KS_TEST_MODULE_VARIANT", "") == "spin") return spin::entry(c, mem);
  c->gpr[3] = 0x100;
}

void* g_code_table = nullptr;
uint8_t g_interp_active = 0;

const FunctionEntry kFunctions[] = {
    {0x02000100, 0, &entry},
    {0x02000200, 0, &returns_one},
    {0x02000280, 0, &spin::spin},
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

// The frame loop's originals by slot name; every other slot returns one.
const void* slot_function(const char* name) {
  if (std::strcmp(name, "sub_02746790_orig") == 0) return fn(&frame_loop::task_loop_orig);
  if (std::strcmp(name, "sub_027BF048_orig") == 0) return fn(&frame_loop::ubo_write_orig);
  if (std::strcmp(name, "sub_025CBB90_orig") == 0) return fn(&frame_loop::vibration_orig);
  return fn(&returns_one);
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
  frame_loop::g_api = api;
  for (const char* slot : kHighFpsSlots) add(slot, v == "frame_loop" ? slot_function(slot) : fn(&returns_one));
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
