/*
 * Joins the game module's import table to two process-wide maps, one of function handlers and one
 * of data initializers, both keyed by library and export name. Static initialisers fill the maps
 * through the register functions. Afterwards bind_imports walks the table, hands each handler it
 * finds to the dispatcher under the import's slot and runs each data initializer on the spot, so
 * an entry registered after that walk has no effect on it.
 */
#include "core/hle_registry.h"

#include <map>
#include <string>
#include <utility>

#include "core/dispatch.h"
#include "core/loaded_module.h"
#include "core/log.h"

namespace ks::hle {
namespace {
using Key = std::pair<std::string, std::string>;

// Function-local statics: registrations from static initialisers of any file find them built.
struct Registry {
  std::map<Key, Handler, std::less<>> functions;
  std::map<Key, DataInitializer, std::less<>> data;
};
Registry& registry() {
  static Registry* r = new Registry;  // read until the process ends
  return *r;
}

template <typename Map>
typename Map::mapped_type find(const Map& map, std::string_view library, std::string_view name) {
  // Key owns its strings, so both views are copied for the lookup. A null result means no entry,
  // or one registered with a null pointer.
  auto it = map.find(Key(library, name));
  return it == map.end() ? nullptr : it->second;
}
}  // namespace

void register_function(const char* library, const char* name, Handler handler) {
  registry().functions[Key(library, name)] = handler;
}

void register_data(const char* library, const char* name, DataInitializer initializer) {
  registry().data[Key(library, name)] = initializer;
}

Handler find_function(std::string_view library, std::string_view name) {
  return find(registry().functions, library, name);
}

DataInitializer find_data(std::string_view library, std::string_view name) {
  return find(registry().data, library, name);
}

void bind_imports() {
  const auto& m = game_module::loaded;
  u32 functions = 0, implemented = 0, data = 0;
  for (u32 i = 0; i < m.import_count; ++i) {
    const ImportEntry& e = m.imports[i];
    if (e.kind == kImportFunction) {
      ++functions;
      if (Handler h = find_function(e.library, e.name)) {
        dispatch::set_import_handler(e.slot, h);
        ++implemented;
      }
    } else {
      ++data;
      if (DataInitializer init = find_data(e.library, e.name))
        init(e.guest_address);
      else
        log::warn("no initializer for data import {}::{}", e.library, e.name);
    }
  }
  log::info("imports: {}/{} functions implemented, {} data imports", implemented, functions, data);
  if (!log::enabled("hle")) return;
  // The second pass only names the functions without a handler, which the first pass merely left
  // out of its count.
  for (u32 i = 0; i < m.import_count; ++i) {
    const ImportEntry& e = m.imports[i];
    if (e.kind == kImportFunction && !find_function(e.library, e.name))
      log::write(1, "hle", fmt::format("  missing {}::{}", e.library, e.name));
  }
}
}  // namespace ks::hle
