// The child that the child-process tests start. Its arguments arrive as UTF-16 on Windows and
// are turned into UTF-8 as the programs' own entry points do.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/win32_text.h"
#endif

namespace {
// args <code> <arg>...: each argument on a line of its own, then ends with <code>.
// logged: a line on each of standard output and error, then ends with 3.
// cwd: the working folder (UTF-8).
// stdin <file>: copies standard input to the file.
// wait: never ends by itself.
// ticks <ms>: a line every 20 ms, on output and error in turn, until <ms> have passed; ends with 0.
// env <name>: the variable's value, or "(unset)".
// holds <number> <name>: "held" when the handle or descriptor <number> is open on a file whose
// path ends with <name>, else "not held".
bool holds(const std::string& number, const std::string& name) {
#ifdef _WIN32
  const HANDLE h = reinterpret_cast<HANDLE>(std::strtoull(number.c_str(), nullptr, 10));
  std::wstring path(32768, L'\0');
  const DWORD n = GetFinalPathNameByHandleW(h, path.data(), DWORD(path.size()), 0);
  if (n == 0 || n >= path.size()) return false;
  path.resize(n);
  const std::wstring wanted = ks::platform::to_utf16(name);
  return path.size() >= wanted.size() && path.compare(path.size() - wanted.size(), wanted.size(), wanted) == 0;
#else
  std::error_code ec;
  const std::string path = std::filesystem::read_symlink("/proc/self/fd/" + number, ec).string();
  return !ec && path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0;
#endif
}

int run(const std::vector<std::string>& a) {
  if (a.size() < 2) return 100;
  const std::string& mode = a[1];
  if (mode == "args" && a.size() >= 3) {
    for (size_t i = 3; i < a.size(); ++i) std::fwrite((a[i] + "\n").data(), 1, a[i].size() + 1, stdout);
    return std::atoi(a[2].c_str());
  }
  if (mode == "logged") {
    std::fputs("to standard output\n", stdout);
    std::fflush(stdout);
    std::fputs("to standard error\n", stderr);
    return 3;
  }
  if (mode == "cwd") {
    const auto text = std::filesystem::current_path().u8string();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (mode == "stdin" && a.size() == 3) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    std::ofstream out(std::filesystem::path(ks::platform::to_utf16(a[2])), std::ios::binary);
#else
    std::ofstream out(a[2], std::ios::binary);
#endif
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) out.write(buf, std::streamsize(n));
    return 0;
  }
  if (mode == "env" && a.size() == 3) {
#ifdef _WIN32
    const wchar_t* v = _wgetenv(ks::platform::to_utf16(a[2]).c_str());
    const std::string value = v ? ks::platform::to_utf8(v) : "(unset)";
#else
    const char* v = std::getenv(a[2].c_str());
    const std::string value = v ? v : "(unset)";
#endif
    std::fwrite(value.data(), 1, value.size(), stdout);
    return 0;
  }
  if (mode == "holds" && a.size() == 4) {
    std::fputs(holds(a[2], a[3]) ? "held" : "not held", stdout);
    return 0;
  }
  if (mode == "wait")
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  if (mode == "ticks" && a.size() == 3) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(a[2].c_str()));
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
      std::FILE* stream = i % 2 ? stderr : stdout;
      std::fprintf(stream, "tick %d\n", i);
      std::fflush(stream);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
  return 101;
}
}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  // Bytes out as they are: no CR added before LF.
  _setmode(_fileno(stdout), _O_BINARY);
  return run(ks::platform::utf8_arguments(argc, argv));
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv, argv + argc)); }
#endif
