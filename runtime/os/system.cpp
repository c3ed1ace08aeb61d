// The coreinit system services: the game's report text, panics and exit, questions about
// the environment and the system configuration answered with fixed values, and the locks
// and data that the game's C library expects from coreinit.
#include <atomic>
#include <mutex>
#include <string>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "core/guest_printf.h"
#include "core/log.h"
#include "os/handler_args.h"
#include "os/internal/registration.h"
#include "os/sync.h"
#include "os/system.h"
#include "platform/process.h"

namespace ks::hle {
namespace {
// The key string starts the entry, and the address of the value buffer is its word at offset 80.
inline constexpr u32 kSysConfigEntrySize = 84;
// A refused request: any negative result is a failure to the caller.
inline constexpr u32 kUcRefused = static_cast<u32>(-1);
// Also the value given to the game as __gh_FOPEN_MAX.
inline constexpr u32 kFileLockCount = 100;

struct CrtState {
  u32 iob_address = 0;       // set while imports are bound, before guest code runs
  // Guest block of kFileLockCount words; the address of each word names one file mutex.
  u32 file_lock_words = 0;
  std::once_flag ghs_lock_once;
  u32 ghs_global_lock = 0;
};
CrtState& crt() {
  // Never freed, so guest threads can still use the locks while static objects are destroyed.
  static auto* s = new CrtState;
  return *s;
}

void put32(u32 address, u32 value) { mem::store_be<u32>(mem::host_ptr(address), value); }
u32 get32(u32 address) { return mem::load_be<u32>(mem::host_ptr(address)); }

// The text goes in as an argument, not as the format, so braces in it are printed as they are.
void log_guest(const std::string& text) { log::info_tagged("guest", "{}", text); }

void OSReport(GuestContext* c, u8*) {
  // The format is in register 3, so the variable arguments start at general register 4 and
  // floating-point register 1, and continue on the stack at r1 + 8.
  log_guest(trim_line_end(format_guest_printf(c->gpr[3], {c, 4, 1, c->gpr[1] + 8})));
}
void OSVReport(GuestContext* c, u8*) { log_guest(trim_line_end(format_guest_vprintf(c->gpr[3], c->gpr[4]))); }

void OSConsoleWrite(GuestContext* c, u8*) {
  // The length is limited to what can be read from the address. With a null address n is 0 and p
  // is not used, so an empty text is logged.
  const u32 n = c->gpr[3] == 0 ? 0 : mem::readable_length(c->gpr[3], c->gpr[4]);
  const char* p = reinterpret_cast<const char*>(mem::host_ptr(c->gpr[3]));
  log_guest(trim_line_end(std::string(n ? p : "", n)));
}

void OSPanic(GuestContext* c, u8*) {
  const std::string file = read_guest_string(c->gpr[3]);
  // Registers 3 and 4 hold file and line and 5 the format, so the variable arguments start at 6.
  const std::string message = trim_line_end(format_guest_printf(c->gpr[5], {c, 6, 1, c->gpr[1] + 8}));
  log::fatal("guest OSPanic at {}:{}: {}", file, c->gpr[4], message);
}

void exit_export(GuestContext* c, u8*) {
  const s32 status = static_cast<s32>(c->gpr[3]);
  log::info("guest called exit({})", status);
  platform::orderly_exit(status);
}

// No variable's value is passed on: the game gets an empty string, written only if it gave a
// buffer and a nonzero size, and the result is 1 in either case.
void ENVGetEnvironmentVariable(GuestContext* c, u8*) {
  log::info_tagged("hle", "ENVGetEnvironmentVariable({})", read_guest_string(c->gpr[3]));
  if (c->gpr[4] && c->gpr[5]) *mem::host_ptr(c->gpr[4]) = 0;
  set_return(c, 1);
}

// Shared by the exports that need only a constant answer; no_result leaves the return register as
// it was.
void return_0(GuestContext* c, u8*) { set_return(c, 0); }
void return_1(GuestContext* c, u8*) { set_return(c, 1); }
void no_result(GuestContext*, u8*) {}

// The callback is logged but not kept, so nothing here will call it.
void OSSetExceptionCallback(GuestContext* c, u8*) {
  log::info_tagged("hle", "OSSetExceptionCallback(type {}, {:08X})", c->gpr[3], c->gpr[4]);
  set_return(c, 0);
}

void OSGetSharedData(GuestContext* c, u8*) {
  log::info_tagged("hle", "OSGetSharedData(type {})", c->gpr[3]);
  // Both output words are optional; those given are set to 0, as is the result.
  if (c->gpr[5]) put32(c->gpr[5], 0);
  if (c->gpr[6]) put32(c->gpr[6], 0);
  set_return(c, 0);
}

void IMIsDimEnabled(GuestContext* c, u8*) {
  if (c->gpr[3]) put32(c->gpr[3], 0);
  set_return(c, 0);
}

struct SysConfigValue {
  const char* key;
  // Bytes to store in the game's buffer: 1, 2 or 4.
  u8 width;
  u32 value;
};
constexpr SysConfigValue kSysConfig[] = {
    {"cafe.language", 4, 1},       {"cafe.cntry_reg", 4, 49},      {"parent.enable", 4, 0},
    {"cafe.eula_version", 4, 0},   {"cafe.version", 2, 0},         {"cafe.eco", 1, 0},
    {"cafe.fast_boot", 1, 0},      {"cafe.eula_agree", 1, 0},      {"cafe.initial_launch", 1, 2},
    {"nn.act.account_repaired", 1, 0},
};

// The entries and each value buffer come from the game; a range outside guest memory is
// logged once and refused.
void refuse_sys_config(const char* what, u32 address, u64 bytes) {
  // One flag serves both kinds of refusal, so only the first of them is logged. The exchange lets
  // a single thread win.
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true))
    log::warn("UCReadSysConfig: {} at {:08X} ({} bytes) lies outside guest memory; refused", what, address, bytes);
}

// Answers a list of keys from kSysConfig. Each known value is written through the entry's own
// buffer pointer; an unknown key is logged, leaves its buffer untouched and does not fail the
// call.
void UCReadSysConfig(GuestContext* c, u8*) {
  const u32 count = c->gpr[4];
  // In 64 bits, because a count of 60,000,000 gives 5,040,000,000 bytes, which would wrap to a
  // much smaller size in 32 bits and pass the range test.
  const u64 bytes = u64(count) * kSysConfigEntrySize;
  if (count && (bytes > 0xFFFFFFFFu || !mem::is_guest_range(c->gpr[5], u32(bytes)))) {
    refuse_sys_config("the entry list", c->gpr[5], bytes);
    set_return(c, kUcRefused);
    return;
  }
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = c->gpr[5] + i * kSysConfigEntrySize;
    // Reads at most 64 characters, so a key without a terminator cannot run on through the list.
    const std::string key = read_guest_string(entry, 64);
    const u32 buffer = get32(entry + 80);
    const SysConfigValue* known = nullptr;
    for (const SysConfigValue& v : kSysConfig)
      if (key == v.key) known = &v;
    // Tested with the width that will be stored. A refusal ends the call at once, but values
    // already written for earlier entries remain.
    if (known && buffer && !mem::is_guest_range(buffer, known->width)) {
      refuse_sys_config("a value buffer", buffer, known->width);
      set_return(c, kUcRefused);
      return;
    }
    if (known && buffer) {
      u8* p = mem::host_ptr(buffer);
      // The store must match the width: guest memory is big-endian, so a 32-bit store into a
      // 2-byte value would put the high half there and overrun the buffer.
      if (known->width == 4) mem::store_be<u32>(p, known->value);
      if (known->width == 2) mem::store_be<u16>(p, static_cast<u16>(known->value));
      if (known->width == 1) *p = static_cast<u8>(known->value);
    }
    log::info_tagged("hle", "UCReadSysConfig {} -> {}{}", key, known ? known->value : 0, known ? "" : " (unknown)");
  }
  set_return(c, 0);
}

void ghsLock(GuestContext* c, u8*) {
  CrtState& s = crt();
  // The first caller creates the lock, and call_once makes the others wait until its address is
  // set. The guest word is just an identity for mutex_lock, whose state lives in the shadow.
  std::call_once(s.ghs_lock_once, [&s] {
    s.ghs_global_lock = mem::sys_alloc(4, 4);
    mutex_init(s.ghs_global_lock);
  });
  mutex_lock(c, s.ghs_global_lock);
}
void ghsUnlock(GuestContext* c, u8*) { mutex_unlock(c, crt().ghs_global_lock); }

// Gives the address that ghs_flock_file and ghs_funlock_file take directly as their mutex.
void ghs_flock_ptr(GuestContext* c, u8*) { set_return(c, file_lock_word(c->gpr[3])); }
void ghs_flock_file(GuestContext* c, u8*) { mutex_lock(c, c->gpr[3]); }
void ghs_funlock_file(GuestContext* c, u8*) { mutex_unlock(c, c->gpr[3]); }
void ghs_mtx_init(GuestContext* c, u8*) {
  // Four bytes are enough, since mutex_init writes only a tag into the record. The game's own word
  // receives this address, so lock and unlock read it first.
  const u32 m = mem::sys_alloc(4, 4);
  mutex_init(m);
  put32(c->gpr[3], m);
}
void ghs_mtx_lock(GuestContext* c, u8*) { mutex_lock(c, get32(c->gpr[3])); }
void ghs_mtx_unlock(GuestContext* c, u8*) { mutex_unlock(c, get32(c->gpr[3])); }

// Fills the game's _iob array when it is bound. Offsets 12, 28 and 44 are the word at offset 12 in
// the first three 16-byte records. file_lock_word depends on both the address and the lock words
// set here.
void iob(u32 a) {
  CrtState& s = crt();
  s.iob_address = a;
  put32(a + 12, 1);
  put32(a + 28, 0x00040002);
  put32(a + 44, 0x00080002);
  s.file_lock_words = mem::sys_alloc(kFileLockCount * 4, 4);
}
// A 16-bit store, unlike the 32-bit words of the other data exports.
void gh_FOPEN_MAX(u32 a) { mem::store_be<u16>(mem::host_ptr(a), kFileLockCount); }
void zero_word(u32 a) { put32(a, 0); }
}  // namespace

// Removes all trailing line ends but keeps inner ones: "done\r\n\n" becomes "done".
std::string trim_line_end(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

// Maps a 16-byte file record to its lock word: a record 32 bytes into _iob has index 2 and the
// word at offset 8. Index 100 wraps to 0 and shares that lock, and an address below _iob gets the
// first word.
u32 file_lock_word(u32 file) {
  const CrtState& s = crt();
  if (s.iob_address && file >= s.iob_address)
    return s.file_lock_words + 4 * ((file - s.iob_address) / 16 % kFileLockCount);
  return s.file_lock_words;
}

void register_system_exports() {
  static const Export exports[] = {
      {"OSReport", &OSReport},
      {"OSVReport", &OSVReport},
      {"OSConsoleWrite", &OSConsoleWrite},
      {"OSPanic", &OSPanic},
      {"exit", &exit_export},
      {"_Exit", &exit_export},
      {"ENVGetEnvironmentVariable", &ENVGetEnvironmentVariable},
      {"OSIsDebuggerPresent", &return_0},
      {"OSIsDebuggerInitialized", &return_0},
      {"OSEnableHomeButtonMenu", &return_1},
      {"OSSavesDone_ReadyToRelease", &no_result},
      {"OSSetExceptionCallback", &OSSetExceptionCallback},
      {"OSGetSharedData", &OSGetSharedData},
      {"IMEnableDim", &return_0},
      {"IMDisableDim", &return_0},
      {"IMIsDimEnabled", &IMIsDimEnabled},
      {"UCOpen", &return_1},
      {"UCClose", &return_0},
      {"UCReadSysConfig", &UCReadSysConfig},
      {"__ghsLock", &ghsLock},
      {"__ghsUnlock", &ghsUnlock},
      {"__ghs_flock_ptr", &ghs_flock_ptr},
      {"__ghs_flock_file", &ghs_flock_file},
      {"__ghs_funlock_file", &ghs_funlock_file},
      {"__ghs_flock_destroy", &no_result},
      {"__ghs_mtx_init", &ghs_mtx_init},
      {"__ghs_mtx_dst", &no_result},
      {"__ghs_mtx_lock", &ghs_mtx_lock},
      {"__ghs_mtx_unlock", &ghs_mtx_unlock},
  };
  register_exports("coreinit", exports);
  // Data exports are filled in by a function that receives the guest address of the data.
  register_data("coreinit", "_iob", &iob);
  register_data("coreinit", "__gh_FOPEN_MAX", &gh_FOPEN_MAX);
  for (const char* name : {"environ", "__atexit_cleanup", "__stdio_cleanup", "__cpp_exception_init_ptr",
                           "__cpp_exception_cleanup_ptr"})
    register_data("coreinit", name, &zero_word);
}
}  // namespace ks::hle
