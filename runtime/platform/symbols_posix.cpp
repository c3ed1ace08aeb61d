/*
 * Finds the module, symbol and source line of an address in this process through elfutils'
 * libdwfl. One session, opened at the first lookup, serves all later ones, with a mutex around its
 * use. A lookup fills SymbolInfo step by step and returns what it has when a step fails, so a
 * module can come without a symbol.
 */
#include "platform/symbols.h"

#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <mutex>

namespace ks::platform {
bool lookup_needs_this_thread() { return false; }

namespace {
const Dwfl_Callbacks kCallbacks = {
    .find_elf = dwfl_linux_proc_find_elf,
    .find_debuginfo = dwfl_standard_find_debuginfo,
    .section_address = nullptr,
    .debuginfo_path = nullptr,
};

// Tried once only: after a failure the stored null makes each later lookup return an empty result.
// Called with lookup_symbol's mutex held.
Dwfl* session() {
  static Dwfl* dwfl = [] {
    Dwfl* d = dwfl_begin(&kCallbacks);
    if (!d) return d;
    dwfl_report_begin(d);
    if (dwfl_linux_proc_report(d, getpid()) != 0 || dwfl_report_end(d, nullptr, nullptr) != 0) {
      dwfl_end(d);
      return static_cast<Dwfl*>(nullptr);
    }
    return d;
  }();
  return dwfl;
}
}  // namespace

SymbolInfo lookup_symbol(u64 address, SymbolDetail detail) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  SymbolInfo info;
  Dwfl* d = session();
  if (!d) return info;
  Dwfl_Module* module = dwfl_addrmodule(d, address);
  if (!module) {
    // A library loaded after the session began (a mod's plug-in): the process's modules
    // are read again.
    dwfl_report_begin_add(d);
    if (dwfl_linux_proc_report(d, getpid()) != 0 || dwfl_report_end(d, nullptr, nullptr) != 0) return info;
    module = dwfl_addrmodule(d, address);
    if (!module) return info;
  }
  Dwarf_Addr start = 0;
  const char* mainfile = nullptr;
  if (const char* name = dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, &mainfile, nullptr)) {
    const std::string path = mainfile && *mainfile ? mainfile : name;
    info.module = path.substr(path.find_last_of('/') + 1);
    info.module_base = start;
  }
  GElf_Off offset = 0;
  GElf_Sym sym{};
  // offset receives the distance from the symbol's start, so address 0x1234 with offset 0x34 leads
  // to the line lookup at 0x1200.
  const char* name = dwfl_module_addrinfo(module, address, &offset, &sym, nullptr, nullptr, nullptr);
  if (!name) return info;
  info.name = demangle(name);
  if (detail != SymbolDetail::name_and_line) return info;
  // The line of the symbol's start, not of the sampled address.
  if (Dwfl_Line* line = dwfl_module_getsrc(module, address - offset)) {
    int lineno = 0;
    if (const char* file = dwfl_lineinfo(line, nullptr, &lineno, nullptr, nullptr, nullptr); file && *file) {
      info.file = file;
      info.line = lineno;
    }
  }
  return info;
}
}  // namespace ks::platform
