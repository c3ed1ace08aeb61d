// The records that the runtime and the separately built game module exchange through the
// module's one export `ks_game_module`. Both sides compile this header on their own, so it
// uses only fixed-width types and plain C layouts, and every size and offset is pinned.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Sets up one call that hands over two records. The runtime passes a RuntimeApi, with its
// callbacks and hook table, to a GameModuleEntry and gets back a GameModuleDescriptor that points
// to the module's functions, imports, game data and symbols. GuestContext stays an incomplete type
// here, so it crosses by pointer only and its layout is not pinned by this header.
struct GuestContext;

extern "C" {
// Every recompiled function, hook and original-function slot has this signature.
typedef void (*Hook)(GuestContext* ctx, uint8_t* mem_base);

// RuntimeApi and GameModuleDescriptor both keep a version and revision at offsets 0 and 4, where a
// reader can check them before using a field whose place depends on the layout.
enum : uint32_t { kGameModuleVersion = 1, kGameModuleRevision = 0x300 };
enum : uint8_t { kImportFunction = 1 };  // any other ImportEntry::kind is a data import

struct HookEntry {
  const char* name;  // null (with a null function) ends the table
  Hook function;
};

struct RuntimeApi {
  uint32_t version;
  uint32_t revision;
  void (*indirect_call_miss)(GuestContext* ctx, uint32_t target, uint32_t from);
  void (*reschedule)(GuestContext* ctx, uint8_t* mem_base);
  void (*trap)(GuestContext* ctx, uint8_t* mem_base, uint32_t address);
  void (*import_call)(GuestContext* ctx, uint8_t* mem_base, uint32_t slot);
  void (*probe)(GuestContext* ctx, uint8_t* mem_base, uint32_t id, const char* name);
  void (*interp_call)(GuestContext* ctx, uint8_t* mem_base, uint32_t target, uint32_t from);
  bool (*interp_enter)(GuestContext* ctx, uint8_t* mem_base, uint32_t address);
  const HookEntry* hooks;
  const void* reserved;
};

// The list carries no count, so a walk has to test function, not guest_address, to find its end.
// The padding word is spelled out because function needs 8-byte alignment: 4 + 4 puts it at offset
// 8.
struct FunctionEntry {
  uint32_t guest_address;
  uint32_t padding;
  Hook function;  // null ends the list
};

// Unlike the function, hook and symbol lists, this table has no terminator; its length is
// import_count in the descriptor.
struct ImportEntry {
  uint32_t slot;  // equals the entry's index in the table
  uint32_t reserved;
  const char* library;
  const char* name;
  uint8_t kind;
  // Bytes 25 to 27: they fill the gap after kind at 24, so guest_address lands on its 4-byte
  // boundary at 28 and the record ends at 32.
  uint8_t padding[3];
  uint32_t guest_address;
};

struct GameInfo {
  uint32_t entry_point;
  uint32_t r13;
  uint32_t r2;
  uint32_t main_stack_size;
  const char* rpx_sha1;  // 40 lower-case hexadecimal digits
};

struct SymbolEntry {
  const char* name;  // null ends the list
  const void* value;
};

struct GameModuleDescriptor {
  uint32_t version;
  uint32_t revision;
  const char* build_id;
  const char* missing_feature;
  const FunctionEntry* functions;
  const ImportEntry* imports;
  uint32_t import_count;
  uint32_t padding;
  const GameInfo* game_info;
  const SymbolEntry* symbols;
  // The address of a pointer, not the pointer itself, so whoever holds the descriptor can read or
  // replace the module's value through it.
  void** code_table_slot;
  uint8_t* interp_active_slot;
};

typedef const GameModuleDescriptor* (*GameModuleEntry)(const RuntimeApi* api);
}  // extern "C"

static_assert(sizeof(void*) == 8, "the game module boundary is defined for 64-bit hosts");
static_assert(sizeof(HookEntry) == 16);
static_assert(offsetof(HookEntry, function) == 8);

// Two 4-byte words and nine 8-byte pointers: 8 + 72 = 80. Inserting or reordering a member moves
// the offsets below and stops the build.
static_assert(sizeof(RuntimeApi) == 80);
static_assert(offsetof(RuntimeApi, version) == 0x00);
static_assert(offsetof(RuntimeApi, revision) == 0x04);
static_assert(offsetof(RuntimeApi, indirect_call_miss) == 0x08);
static_assert(offsetof(RuntimeApi, reschedule) == 0x10);
static_assert(offsetof(RuntimeApi, trap) == 0x18);
static_assert(offsetof(RuntimeApi, import_call) == 0x20);
static_assert(offsetof(RuntimeApi, probe) == 0x28);
static_assert(offsetof(RuntimeApi, interp_call) == 0x30);
static_assert(offsetof(RuntimeApi, interp_enter) == 0x38);
static_assert(offsetof(RuntimeApi, hooks) == 0x40);
static_assert(offsetof(RuntimeApi, reserved) == 0x48);
// The language leaves the size of bool to the implementation, and the two sides may come from
// different compilers.
static_assert(sizeof(bool) == 1, "interp_enter returns a one-byte result");

static_assert(sizeof(FunctionEntry) == 16);
static_assert(offsetof(FunctionEntry, guest_address) == 0);
static_assert(offsetof(FunctionEntry, function) == 8);

static_assert(sizeof(ImportEntry) == 32);
static_assert(offsetof(ImportEntry, slot) == 0);
static_assert(offsetof(ImportEntry, reserved) == 4);
static_assert(offsetof(ImportEntry, library) == 8);
static_assert(offsetof(ImportEntry, name) == 16);
static_assert(offsetof(ImportEntry, kind) == 24);
static_assert(offsetof(ImportEntry, guest_address) == 28);

static_assert(sizeof(GameInfo) == 24);
static_assert(offsetof(GameInfo, entry_point) == 0);
static_assert(offsetof(GameInfo, r13) == 4);
static_assert(offsetof(GameInfo, r2) == 8);
static_assert(offsetof(GameInfo, main_stack_size) == 12);
static_assert(offsetof(GameInfo, rpx_sha1) == 16);

static_assert(sizeof(SymbolEntry) == 16);
static_assert(offsetof(SymbolEntry, value) == 8);

static_assert(sizeof(GameModuleDescriptor) == 80);
static_assert(offsetof(GameModuleDescriptor, version) == 0x00);
static_assert(offsetof(GameModuleDescriptor, revision) == 0x04);
static_assert(offsetof(GameModuleDescriptor, build_id) == 0x08);
static_assert(offsetof(GameModuleDescriptor, missing_feature) == 0x10);
static_assert(offsetof(GameModuleDescriptor, functions) == 0x18);
static_assert(offsetof(GameModuleDescriptor, imports) == 0x20);
static_assert(offsetof(GameModuleDescriptor, import_count) == 0x28);
static_assert(offsetof(GameModuleDescriptor, game_info) == 0x30);
static_assert(offsetof(GameModuleDescriptor, symbols) == 0x38);
static_assert(offsetof(GameModuleDescriptor, code_table_slot) == 0x40);
static_assert(offsetof(GameModuleDescriptor, interp_active_slot) == 0x48);
