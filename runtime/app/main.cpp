#include "app/startup.h"
#include "platform/abort_report.h"

#ifdef _WIN32
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32_text.h"

// The Windows entry point: the UTF-16 arguments become the UTF-8 ones the start-up reads, and
// a console shows the runtime's UTF-8 text as such. What ends the run through abort or
// std::terminate is reported from here on (argument parsing, settings, the setup window, the
// dump check and the module's load come before the crash report is set up).
int wmain(int argc, wchar_t** argv) {
  ks::platform::report_aborts();
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args = ks::platform::utf8_arguments(argc, argv);
  std::vector<char*> pointers;
  for (auto& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return ks::kestrel_main(int(args.size()), pointers.data());
}
#else
int main(int argc, char** argv) {
  ks::platform::report_aborts();
  return ks::kestrel_main(argc, argv);
}
#endif
