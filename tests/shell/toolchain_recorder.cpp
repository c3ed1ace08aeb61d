// Stands in for the Windows toolchain's python.exe, clang.exe and lld-link.exe (its own file
// name says which). It writes what it received into the folder KS_RECORD names, one file per
// run: its working folder, then each argument as the system's own parser splits the command
// line (as the real programs would), all as UTF-8. Then it makes what the real program makes:
// two sources, the object after -o, or the DLL named in the response file's first line. Named
// in KS_RECORDER_FAIL it prints a line and exits with 1 instead.
#include <windows.h>
// shellapi after windows.h
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// Strict: bytes that are not UTF-8 give nothing, so a path in another code page is not found.
std::wstring utf16(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), w.data(), n);
  return w;
}

std::wstring env(const wchar_t* name) {
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring v(n, L'\0');
  v.resize(GetEnvironmentVariableW(name, v.data(), n));
  return v;
}

void write(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// The path between the double quotes after "out:" on the response file's first line.
fs::path linker_output(const fs::path& rsp) {
  std::ifstream in(rsp, std::ios::binary);
  std::string line;
  std::getline(in, line);
  const size_t at = line.find("out:\"");
  if (at == std::string::npos) return {};
  const size_t end = line.find('"', at + 5);
  if (end == std::string::npos) return {};
  return fs::path(utf16(line.substr(at + 5, end - at - 5)));
}
}  // namespace

int wmain() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::wstring> args(argv, argv + argc);
  LocalFree(argv);
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring role = fs::path(self).stem().wstring();
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);

  std::string record = utf8(cwd) + "\n";
  for (const auto& a : args) record += utf8(a) + "\n";
  const fs::path folder = env(L"KS_RECORD");
  write(folder / (utf8(role) + "-" + std::to_string(GetCurrentProcessId()) + ".txt"), record);

  if (env(L"KS_RECORDER_FAIL") == role) {
    std::printf("%s: error: stand-in failure\n", utf8(role).c_str());
    return 1;
  }
  auto after = [&](const std::wstring& flag) -> fs::path {
    for (size_t i = 1; i + 1 < args.size(); ++i)
      if (args[i] == flag) return args[i + 1];
    return {};
  };
  if (role == L"python") {
    const fs::path out = after(L"--out");
    write(out / "small.cpp", "int small;\n");
    write(out / "large.cpp", "int large_one;\nint large_two;\n");
    write(out / "notes.txt", "not a part\n");
  } else if (role == L"clang") {
    write(after(L"-o"), "object\n");
  } else if (role == L"lld-link") {
    if (args.size() < 2 || args[1].empty() || args[1][0] != L'@') return 3;
    const fs::path rsp = args[1].substr(1);
    CopyFileW(rsp.c_str(), (folder / "link.rsp").c_str(), FALSE);
    const fs::path dll = linker_output(rsp);
    if (dll.empty()) return 4;
    write(dll, "linked module\n");
  }
  return 0;
}
