#include <windows.h>
// dbghelp and winternl after windows.h
#include <dbghelp.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/symbols.h"
#include "platform/win32_text.h"

// DbgHelp reads the names and lines of the programs' DWARF (version 4 under Wine), the public
// symbols of the PDB beside a shipped program, and COFF symbols; its calls are not
// thread-safe, so one lock guards them all.
namespace ks::platform {
namespace {
thread_local bool t_looking_up = false;
// Set once a lookup inside the loader's lock gave up waiting for the lookups' lock.
std::atomic<bool> g_loader_wait_failed{false};

bool holds_loader_lock() {
  // The loader's lock, as the process environment block points to it (offset 0x110 of the
  // 64-bit block, the system's ABI, which Wine keeps); a critical section's owner is a thread id.
  static_assert(sizeof(void*) == 8);
  const auto* peb = reinterpret_cast<const u8*>(NtCurrentTeb()->ProcessEnvironmentBlock);
  const auto* loader = *reinterpret_cast<RTL_CRITICAL_SECTION* const*>(peb + 0x110);
  return loader && HandleToULong(loader->OwningThread) == GetCurrentThreadId();
}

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
// The functions of a module's COFF symbol table (a mingw program stripped of its debug
// information keeps it), which Wine's DbgHelp does not read: start addresses and names, sorted.
// Read from the module's file, once per module.
using CoffFunctions = std::vector<std::pair<u64, std::string>>;
CoffFunctions read_coff_functions(HMODULE module, const std::wstring& path) {
  CoffFunctions out;
  const auto* base = reinterpret_cast<const u8*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return out;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return out;
  const DWORD table = nt->FileHeader.PointerToSymbolTable;
  const DWORD count = nt->FileHeader.NumberOfSymbols;
  if (table == 0 || count == 0 || count > 16'000'000) return out;
  const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
  const WORD section_count = nt->FileHeader.NumberOfSections;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return out;
  LARGE_INTEGER size{};
  std::vector<u8> bytes;
  const u64 symbols_size = u64(count) * IMAGE_SIZEOF_SYMBOL;
  if (GetFileSizeEx(file, &size) && u64(size.QuadPart) > table + symbols_size) {
    bytes.resize(size_t(u64(size.QuadPart) - table));
    LARGE_INTEGER at{};
    at.QuadPart = table;
    DWORD got = 0;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
        !ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr) || got != bytes.size())
      bytes.clear();
  }
  CloseHandle(file);
  if (bytes.size() < symbols_size + 4) return out;
  const u8* strings = bytes.data() + symbols_size;
  const size_t strings_size = bytes.size() - symbols_size;
  for (DWORD i = 0; i < count; ++i) {
    IMAGE_SYMBOL sym;
    std::memcpy(&sym, bytes.data() + size_t(i) * IMAGE_SIZEOF_SYMBOL, IMAGE_SIZEOF_SYMBOL);
    const DWORD aux = sym.NumberOfAuxSymbols;
    if (ISFCN(sym.Type) && sym.SectionNumber > 0 && sym.SectionNumber <= section_count) {
      std::string name;
      if (sym.N.Name.Short != 0) {
        name.assign(reinterpret_cast<const char*>(sym.N.ShortName), strnlen(reinterpret_cast<const char*>(sym.N.ShortName), 8));
      } else if (sym.N.Name.Long < strings_size) {
        const char* p = reinterpret_cast<const char*>(strings + sym.N.Name.Long);
        name.assign(p, strnlen(p, strings_size - sym.N.Name.Long));
      }
      if (!name.empty())
        out.emplace_back(u64(sections[sym.SectionNumber - 1].VirtualAddress) + sym.Value, std::move(name));
    }
    i += aux;
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The COFF function holding address (an offset from the module's base), or empty.
std::string coff_function(HMODULE module, const std::wstring& path, u64 offset) {
  static std::map<HMODULE, CoffFunctions> read;
  auto it = read.find(module);
  if (it == read.end()) it = read.emplace(module, read_coff_functions(module, path)).first;
  const CoffFunctions& f = it->second;
  auto next = std::upper_bound(f.begin(), f.end(), offset, [](u64 v, const auto& e) { return v < e.first; });
  if (next == f.begin()) return {};
  return std::prev(next)->second;
}
}  // namespace

bool lookup_needs_this_thread() { return !t_looking_up && holds_loader_lock(); }

SymbolInfo lookup_symbol(u64 address, SymbolDetail detail) {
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
  // Inside the loader's lock (a report from a DllMain) the lookups' lock is waited for only so
  // long: its holder may be a lookup of another thread that waits for the loader's lock.
  static std::timed_mutex mutex;
  std::unique_lock lock(mutex, std::defer_lock);
  if (!holds_loader_lock()) {
    lock.lock();
  } else if (!(g_loader_wait_failed ? lock.try_lock() : lock.try_lock_for(std::chrono::seconds(5)))) {
    g_loader_wait_failed = true;
    return info;
  }
  struct Inside {
    Inside() { t_looking_up = true; }
    ~Inside() { t_looking_up = false; }
  } inside;
  // A program without a PDB or DWARF: its COFF symbol table's function names.
  const auto coff = [&] {
    if (module && !path.empty()) info.name = demangle(coff_function(module, path, address - info.module_base));
    return info;
  };
  if (!session()) return coff();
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
    if (!SymFromAddrW(self, image + function->BeginAddress, &offset, sym) || offset != 0) return coff();
  } else if (!SymFromAddrW(self, address, &offset, sym)) {
    return coff();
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
