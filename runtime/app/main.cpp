#include "app/startup.h"

#ifdef _WIN32
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32_text.h"

// The Windows entry point: the UTF-16 arguments become the UTF-8 ones the start-up reads, and
// a console shows the runtime's UTF-8 text as such.
int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args = ks::platform::utf8_arguments(argc, argv);
  std::vector<char*> pointers;
  for (auto& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return ks::kestrel_main(int(args.size()), pointers.data());
}
#else
int main(int argc, char** argv) { return ks::kestrel_main(argc, argv); }
#endif
