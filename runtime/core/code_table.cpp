#include "core/code_table.h"

namespace ks::dispatch {
Hook* code_table = nullptr;

Hook* ensure_code_table() {
  // Lives until the process ends; the game module keeps its address.
  if (!code_table) code_table = new Hook[kCodeTableEntries]();
  return code_table;
}

void set_code_entry(u32 address, Hook function) {
  Hook* table = ensure_code_table();
  __atomic_store_n(&table[(address - kCodeBase) >> 2], function, __ATOMIC_RELEASE);
}
}  // namespace ks::dispatch
