// Dynamic loading: the game acquires console modules by name at run time and asks for
// function addresses. No module is loaded; a handle remembers a name, and a function export
// is answered with a runtime thunk of its registered handler, or of a stub that logs its
// first call and returns 0 when no handler exists.
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "core/log.h"
#include "core/thunks.h"
#include "os/handler_args.h"
#include "os/internal/registration.h"

namespace ks::hle {
namespace {
inline constexpr u32 kStubCount = 256;
inline constexpr u32 kFirstModuleHandle = 0x100;
inline constexpr u32 kNotAvailable = 0xBAD10001;

struct DynLoadState {
  std::mutex mutex;  // the dynamic-loading mutex; the thunk and log mutexes are taken inside
  std::map<std::string, u32> module_handles;
  std::map<u32, std::string> module_names;
  std::map<std::pair<std::string, std::string>, u32> export_thunks;
  // Written before the stub's thunk is handed out, read by the stub without the mutex.
  std::array<std::string, kStubCount> dynamic_stub_names;
  std::array<std::atomic<bool>, kStubCount> logged{};
  u32 dynamic_stub_count = 0;
};
DynLoadState& dynload() {
  static auto* s = new DynLoadState;
  return *s;
}

void put32(u32 address, u32 value) { mem::store_be<u32>(mem::host_ptr(address), value); }

// A thunk carries only its host function, so each stub is its own function that knows its
// slot.
template <u32 Slot>
void dynamic_export_stub(GuestContext* c, u8*) {
  DynLoadState& s = dynload();
  if (!s.logged[Slot].exchange(true))
    log::info_tagged("hle", "unimplemented dynamic export {} (lr={:08X}) returns 0", s.dynamic_stub_names[Slot], c->lr);
  set_return(c, 0);
}
template <u32... Slots>
constexpr std::array<Handler, sizeof...(Slots)> make_stubs(std::integer_sequence<u32, Slots...>) {
  return {&dynamic_export_stub<Slots>...};
}
constexpr auto kDynamicStubs = make_stubs(std::make_integer_sequence<u32, kStubCount>{});

void OSDynLoad_Acquire(GuestContext* c, u8*) {
  DynLoadState& s = dynload();
  std::lock_guard lock(s.mutex);
  std::string name = read_guest_string(c->gpr[3]);
  if (name.size() >= 4 && name.ends_with(".rpl")) name.resize(name.size() - 4);
  auto [it, added] = s.module_handles.try_emplace(name, kFirstModuleHandle + static_cast<u32>(s.module_handles.size()));
  const u32 handle = it->second;
  s.module_names[handle] = name;
  if (c->gpr[4]) put32(c->gpr[4], handle);
  log::info_tagged("hle", "OSDynLoad_Acquire({}) -> {:X}", name, handle);
  set_return(c, 0);
}

void OSDynLoad_FindExport(GuestContext* c, u8*) {
  DynLoadState& s = dynload();
  std::lock_guard lock(s.mutex);
  const u32 data = c->gpr[4], result = c->gpr[6];
  auto named = s.module_names.find(c->gpr[3]);
  std::pair<std::string, std::string> key(named == s.module_names.end() ? "?" : named->second,
                                          read_guest_string(c->gpr[5]));
  u32 address = 0;
  if (!data) {
    if (auto known = s.export_thunks.find(key); known != s.export_thunks.end()) {
      address = known->second;
    } else {
      Handler handler = find_function(key.first, key.second);
      if (!handler && s.dynamic_stub_count < kStubCount) {
        s.dynamic_stub_names[s.dynamic_stub_count] = key.first + "::" + key.second;
        handler = kDynamicStubs[s.dynamic_stub_count++];
      }
      if (handler) {
        address = make_thunk(handler);
        s.export_thunks.emplace(key, address);
      }
    }
  }
  if (address) {
    if (result) put32(result, address);
    set_return(c, 0);
    return;
  }
  log::warn("OSDynLoad_FindExport({}::{}, data={}) not available", key.first, key.second, static_cast<s32>(data));
  if (result) put32(result, 0);
  set_return(c, kNotAvailable);
}

void OSDynLoad_Release(GuestContext*, u8*) {}
void OSDynLoad_SetAllocator(GuestContext* c, u8*) { set_return(c, 0); }
}  // namespace

void register_dynload_exports() {
  static const Export exports[] = {
      {"OSDynLoad_Acquire", &OSDynLoad_Acquire},
      {"OSDynLoad_FindExport", &OSDynLoad_FindExport},
      {"OSDynLoad_Release", &OSDynLoad_Release},
      {"OSDynLoad_SetAllocator", &OSDynLoad_SetAllocator},
  };
  register_exports("coreinit", exports);
}
}  // namespace ks::hle
