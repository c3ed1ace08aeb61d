/*
 * Picks the module's path, opens the library and accepts it only after its descriptor has passed
 * the checks. load() fetches the descriptor through the exported entry and hands it to check(),
 * which compares version and build id, looks at the tables and at last fills the runtime's
 * required symbol slots. `loaded` is written after that, so a refused module leaves it as it was.
 * A reason travels up as a non-empty string; an empty one means go on.
 */
#include "shell/game_module.h"

#include <fmt/format.h>

#include <cstring>
#include <system_error>

#include "core/dispatch.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/dynamic_library.h"
#include "platform/env.h"
#include "platform/utf8_path.h"
#include "shell/toolchain.h"

namespace ks::game_module {
namespace fs = std::filesystem;
namespace {
// A refusal for a descriptor whose tables cannot be used safely.
std::string damaged(std::string_view what) {
  return fmt::format("the game code is damaged: {}", what);
}

// Runs before anything walks the tables. A null import table is accepted when the count is 0,
// since the loop then reads nothing.
std::string check_tables(const GameModuleDescriptor& d) {
  if (!d.functions) return damaged("its function list is missing");
  if (d.import_count != 0 && !d.imports) return damaged("its import table is missing");
  for (u32 i = 0; i < d.import_count; ++i) {
    const ImportEntry& e = d.imports[i];
    // Dispatch finds an entry by its slot number, so the two must agree.
    if (e.slot != i) return damaged(fmt::format("import {} has slot {}", i, e.slot));
    if (!e.library || !e.name) return damaged(fmt::format("import {} has no name", i));
  }
  if (!d.game_info) return damaged("its game information is missing");
  if (!d.game_info->rpx_sha1) return damaged("it names no RPX hash");
  if (!d.symbols) return damaged("its symbol list is missing");
  if (!d.code_table_slot) return damaged("its code-table pointer is missing");
  if (!d.interp_active_slot) return damaged("its interpreter flag is missing");
  return {};
}

void clear_required_slots() {
  for (RequiredSymbol* n = required_symbols(); n; n = n->next)
    *static_cast<const void**>(n->slot) = nullptr;
}

// Looks up each required name by a full scan of the symbol table, which ends at the entry with a
// null name. The caller must have ruled out a null table first.
std::string fill_required_slots(const SymbolEntry* symbols) {
  for (RequiredSymbol* n = required_symbols(); n; n = n->next) {
    bool found = false;
    const void* value = nullptr;
    for (const SymbolEntry* e = symbols; e->name; ++e) {
      if (std::strcmp(e->name, n->name) != 0) continue;
      found = true;
      value = e->value;  // the last entry of a name counts
    }
    *static_cast<const void**>(n->slot) = value;
    // A name whose last entry is null is refused like an absent one, even if an earlier entry of
    // that name had a value.
    if (!found || !value) {
      // No slot may keep a pointer into a module that is about to be unloaded.
      clear_required_slots();
      return fmt::format("the game code has no {}", n->name);
    }
  }
  return {};
}

std::string check(const GameModuleDescriptor* d) {
  if (!d) return damaged("it returned no descriptor");
  // Compared before the later fields are read, because a descriptor of another version may lay
  // them out differently.
  if (d->version != kGameModuleVersion || d->revision != kGameModuleRevision)
    return "the game code was built for another version of Kestrel";
  if (!d->build_id) return damaged("it has no build id");
  const std::string toolchain_id = toolchain_build_id();
  // With no toolchain id to compare against, version and revision alone decide.
  if (!toolchain_id.empty() && toolchain_id != d->build_id)
    return fmt::format("the game code was built by another version of Kestrel ({}, this one is {})",
                       d->build_id, toolchain_id);
  if (d->missing_feature)
    return fmt::format("the game code needs {}, which this version of Kestrel doesn't have",
                       d->missing_feature);
  if (auto why = check_tables(*d); !why.empty()) return why;
  // Comes last because it writes into the runtime's slots: no later check can refuse the module
  // and leave them filled.
  return fill_required_slots(d->symbols);
}
}  // namespace

fs::path default_dir() {
  auto base = local_app_data_dir();
  return base.empty() ? base : base / "game_module";
}

fs::path module_path() {
  // The override is returned without a look at the disk; load() reports a path that does not
  // exist.
  if (auto v = platform::get_env("KS_GAME_MODULE")) return platform::utf8_path(*v);
  // Never a bare relative name: that would load whatever the working folder holds.
  if (auto exe = exe_dir(); !exe.empty()) {
    auto beside = exe / kModuleFileName;
    std::error_code ec;
    if (fs::exists(beside, ec)) return beside;
  }
  auto dir = default_dir();
  return dir.empty() ? dir : dir / kModuleFileName;
}

std::string load(const fs::path& path) {
  std::error_code ec;
  if (path.empty() || !fs::exists(path, ec)) return "the game code hasn't been built yet";
  auto lib = platform::open_library(path);
  if (!lib.handle) {
    if (!lib.message.empty()) log::warn("{}", lib.message);
    return fmt::format("couldn't load {} (error {})", platform::path_utf8(path), lib.error);
  }
  auto entry = reinterpret_cast<GameModuleEntry>(platform::find_symbol(lib.handle, "ks_game_module"));
  if (!entry) {
    platform::close_library(lib.handle);
    return fmt::format("{} is not a Kestrel game module", platform::path_utf8(path));
  }
  const GameModuleDescriptor* d = entry(&runtime_api());
  // `why` owns its text, so a reason that quotes strings from the module outlives the unloading.
  if (auto why = check(d); !why.empty()) {
    platform::close_library(lib.handle);
    return why;
  }
  // The descriptor is used in place inside the library, which therefore stays open on success.
  loaded.descriptor = d;
  loaded.functions = d->functions;
  loaded.imports = d->imports;
  loaded.import_count = d->import_count;
  loaded.game_info = *d->game_info;
  log::info("game module {} (build {})", platform::path_utf8(path), d->build_id);
  return {};
}

void indirect_call_miss(GuestContext* ctx, u32 target, u32 from) {
  dispatch::fatal_no_function(ctx, target, from);
}
}  // namespace ks::game_module
