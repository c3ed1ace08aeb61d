/*
 * Turns a slot and a guest sub-path into a path on the save volume and hands it to the file-system
 * functions. Results of the open and stat calls go back to the game unchanged, while the calls
 * that create folders report 0 even if creation failed.
 */
#include "os/save.h"

#include <system_error>

#include "core/paths.h"
#include "os/file_system.h"
#include "os/guest_paths.h"
#include "os/handler_args.h"
#include "os/internal/registration.h"

namespace ks::hle {
namespace {
// Keeps the low byte, so 0xFFFFFFFF also means slot 255.
u8 slot_of(u32 reg) { return static_cast<u8>(reg); }

void SAVEInit(GuestContext* c, u8*) {
  save_init();
  set_return(c, 0);
}
void SAVEShutdown(GuestContext*, u8*) {}
void SAVEInitSaveDir(GuestContext* c, u8*) {
  save_init_save_dir(slot_of(c->gpr[3]));
  set_return(c, 0);
}
void SAVEFlushQuota(GuestContext* c, u8*) { set_return(c, 0); }

void SAVEOpenFile(GuestContext* c, u8*) {
  // The slot comes from r5 and the sub-path address from r6, as in the other two path calls.
  const std::string path = save_guest_path(slot_of(c->gpr[5]), c->gpr[6]);
  set_return(c, static_cast<u32>(fs_open(path, read_guest_string(c->gpr[7]), c->gpr[8])));
}
void SAVEOpenDir(GuestContext* c, u8*) {
  set_return(c, static_cast<u32>(fs_open_dir(save_guest_path(slot_of(c->gpr[5]), c->gpr[6]), c->gpr[7])));
}
void SAVEGetStat(GuestContext* c, u8*) {
  set_return(c, static_cast<u32>(fs_stat_path(save_guest_path(slot_of(c->gpr[5]), c->gpr[6]), c->gpr[7])));
}
}  // namespace

void save_init() {
  std::error_code ec;
  // The error_code overload reports failure without throwing.
  std::filesystem::create_directories(paths().save / "common", ec);
}

void save_init_save_dir(u8 slot) {
  // Address 0 adds no sub-path, so this maps the slot's own folder.
  const std::filesystem::path host = map_guest_path(save_guest_path(slot, 0));
  if (host.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(host, ec);
}

void register_save_exports() {
  static constexpr Export kExports[] = {
      {"SAVEInit", &SAVEInit},
      {"SAVEShutdown", &SAVEShutdown},
      {"SAVEInitSaveDir", &SAVEInitSaveDir},
      {"SAVEFlushQuota", &SAVEFlushQuota},
      {"SAVEOpenFile", &SAVEOpenFile},
      {"SAVEOpenDir", &SAVEOpenDir},
      {"SAVEGetStat", &SAVEGetStat},
  };
  register_exports("nn_save", kExports);
}
}  // namespace ks::hle
