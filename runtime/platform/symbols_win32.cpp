#include <windows.h>
// dbghelp after windows.h
#include <dbghelp.h>

#include <mutex>

#include "platform/symbols.h"
#include "platform/win32_text.h"

// DbgHelp reads the names and lines of the programs' DWARF (version 4 under Wine), the public
// symbols of the PDB beside a shipped program, and COFF symbols; its calls are not
// thread-safe, so one lock guards them all.
namespace ks::platform {
namespace {
bool session() {
  static const bool ready = [] {
    SymSetOptions(SymGetOptions() | SYMOPT_UNDNAME | SYMOPT_LOAD_LINES | SYMOPT_DEFERRED_LOADS);
    // No module is read up front (Wine's DbgHelp would read every Linux library of the
    // process too, seconds of work): each joins at its first lookup.
    return SymInitializeW(GetCurrentProcess(), nullptr, FALSE) != FALSE;
  }();
  return ready;
}

// Wine's DbgHelp finds no PDB beside a module whose folder is named outside the ANSI code
// page (Japanese, Cyrillic, Greek), while the same folder's short (8.3) name, in ASCII, leads
// it there; Windows' own reads either. A volume without short names gives the path back.
std::wstring short_form(const std::wstring& path) {
  std::wstring out(path.size() + 1, L'\0');
  for (;;) {
    const DWORD n = GetShortPathNameW(path.c_str(), out.data(), DWORD(out.size()));
    if (n == 0) return path;
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n);  // the room it needs, its end included
  }
}
}  // namespace

SymbolInfo lookup_symbol(u64 address, SymbolDetail detail) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  SymbolInfo info;
  // The module from the loader, so a library without symbols is still named.
  HMODULE module = nullptr;
  std::wstring path;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(address), &module)) {
    path.assign(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = GetModuleFileNameW(module, path.data(), DWORD(path.size()));
      if (n == 0) {
        path.clear();
        break;
      }
      if (n < path.size()) {
        path.resize(n);
        const size_t slash = path.find_last_of(L"\\/");
        info.module = to_utf8(slash == std::wstring::npos ? path : path.substr(slash + 1));
        info.module_base = reinterpret_cast<u64>(module);
        break;
      }
      path.resize(path.size() * 2);
    }
  }
  if (!session()) return info;
  HANDLE self = GetCurrentProcess();
  // The module holding the address joins the session at its first lookup.
  if (!path.empty() && SymGetModuleBase64(self, address) == 0) {
    const std::wstring image = short_form(path);
    SymLoadModuleExW(self, nullptr, image.c_str(), nullptr, info.module_base, 0, nullptr, 0);
  }
  alignas(SYMBOL_INFOW) char buffer[sizeof(SYMBOL_INFOW) + MAX_SYM_NAME * sizeof(wchar_t)] = {};
  auto* sym = reinterpret_cast<SYMBOL_INFOW*>(buffer);
  sym->SizeOfStruct = sizeof(SYMBOL_INFOW);
  sym->MaxNameLen = MAX_SYM_NAME;
  DWORD64 offset = 0;
  // The start of the function holding the address, from the module's unwind table: a
  // shipped program's PDB has public symbols without sizes, which Wine's DbgHelp matches
  // only at their own address and Windows' matches to the nearest one before, so a
  // function without a public symbol would take its neighbour's name. A function without
  // unwind data (a leaf) is looked up at the address itself.
  DWORD64 image = 0;
  if (const PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(address, &image, nullptr)) {
    if (!SymFromAddrW(self, image + function->BeginAddress, &offset, sym) || offset != 0) return info;
  } else if (!SymFromAddrW(self, address, &offset, sym)) {
    return info;
  }
  info.name = demangle(to_utf8(std::wstring(sym->Name, sym->NameLen)));
  if (detail != SymbolDetail::name_and_line) return info;
  // The line of the symbol's start, not of the sampled address.
  IMAGEHLP_LINEW64 line{};
  line.SizeOfStruct = sizeof line;
  DWORD column = 0;
  if (SymGetLineFromAddrW64(self, sym->Address, &column, &line) && line.FileName && *line.FileName) {
    info.file = to_utf8(line.FileName);
    info.line = int(line.LineNumber);
  }
  return info;
}
}  // namespace ks::platform
