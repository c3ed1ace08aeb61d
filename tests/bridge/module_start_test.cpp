/*
 * Checks that lib_bridge::start_modules gives the static SysAllocator objects guest memory first,
 * then starts the modules in array order, and calls the audio callback last. The stub modules and
 * open_outputs append to the shared g_trace, so one vector comparison proves the whole order. The
 * first test expects objects without an address, so nothing may have placed them earlier in the
 * process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/cos_module.h"
#include "bridge/cpu_state.h"
#include "bridge/sys_allocator.h"
#include "bridge/trampolines.h"
#include "core/betype.h"
#include "core/guest_memory.h"
#include "core/hle_registry.h"

namespace {
struct Pair {
  betype<u32> a;
  betype<u32> b;
};

SysAllocator<Pair, 1, 32> g_single;
SysAllocator<betype<u32>, 4, 64> g_array{1, 2, 3, 4};
SysAllocator<Pair> g_with_contents{Pair{7, 8}};

std::vector<std::string> g_trace;

void stub_handler(BridgeCpuState* s) { s->gpr[3] = 1; }

class StubModule final : public COSModule {
 public:
  StubModule(const char* name, const char* library) : name_(name), library_(library) {}
  std::string_view GetName() override { return name_; }
  std::vector<std::string_view> GetDependencies() override { return {}; }
  void RegisterExports() override {
    // Every object already has its guest memory when the first module starts.
    const bool placed = g_single.GetMPTR() && g_array.GetMPTR() && g_with_contents.GetMPTR();
    // An object without an address changes the text to .register-unplaced, so a placement failure
    // shows up in the g_trace comparison.
    g_trace.push_back(std::string(name_) + (placed ? ".register" : ".register-unplaced"));
    osLib_addHandler(library_, "StubExport", &stub_handler);
  }
  void NotifyEntry(u32 handle, u32 reason) override {
    g_trace.push_back(std::string(name_) + ".notify(" + std::to_string(handle) + "," + std::to_string(reason) + ")");
  }

 private:
  const char* name_;
  const char* library_;
};

StubModule g_first{"first", "FIRST"};
StubModule g_second{"second", "second"};

void open_outputs() { g_trace.push_back("audio"); }

TEST(ModuleStart, PlacesObjectsThenStartsModulesInOrder) {
  ks::mem::reserve_guest_memory();
  EXPECT_EQ(g_single.GetPtr(), nullptr);
  EXPECT_EQ(SysAllocatorBase::GetList().size(), 3u);
  COSModule* const modules[] = {&g_first, &g_second};
  lib_bridge::start_modules(modules, &open_outputs);

  const std::vector<std::string> expected = {"first.register", "first.notify(0,1)", "second.register",
                                             "second.notify(0,1)", "audio"};
  EXPECT_EQ(g_trace, expected);
  EXPECT_NE(ks::hle::find_function("FIRST", "StubExport"), nullptr);
  EXPECT_NE(ks::hle::find_function("second", "StubExport"), nullptr);
  // The first module's name is "first" but its library is "FIRST": handlers are found by the
  // library string, with its case kept.
  EXPECT_EQ(ks::hle::find_function("first", "StubExport"), nullptr);

  EXPECT_EQ(g_single.GetMPTR() % 32, 0u);
  EXPECT_EQ(g_single->a, 0u);
  EXPECT_EQ(g_single->b, 0u);
  EXPECT_EQ(g_array.GetMPTR() % 64, 0u);
  // Reads the raw guest bytes as big-endian words, 4 bytes apart: i = 2 reads offset 8 and expects
  // 3.
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(ks::mem::load_be<u32>(ks::mem::host_ptr(g_array.GetMPTR() + 4 * i)), i + 1);
  EXPECT_EQ(g_with_contents->a, 7u);
  EXPECT_EQ(g_with_contents[0].b, 8u);
  EXPECT_GE(g_array.GetMPTR(), ks::mem::system_area_begin);
  EXPECT_LT(g_array.GetMPTR(), ks::mem::system_area_end);

  // A second pass allocates nothing new.
  const u32 single = g_single.GetMPTR(), array = g_array.GetMPTR();
  SysAllocatorBase::InitializeAll();
  EXPECT_EQ(g_single.GetMPTR(), single);
  EXPECT_EQ(g_array.GetMPTR(), array);
}

TEST(ModuleStart, NoAudioLayerIsNoFailure) {
  ks::mem::reserve_guest_memory();
  // When both tests run in one process, g_trace still holds the entries of the first.
  g_trace.clear();
  lib_bridge::start_modules({}, nullptr);
  EXPECT_TRUE(g_trace.empty());
}
}  // namespace
