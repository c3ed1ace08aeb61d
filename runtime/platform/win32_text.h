// Windows only: the UTF-8 text used everywhere inside and the UTF-16 text of every Win32
// call, and command lines built so that the child's CommandLineToArgvW gets the same
// argument vector back.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace ks::platform {
// Invalid input becomes U+FFFD rather than being dropped.
std::wstring to_utf16(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);
// The arguments of wmain as UTF-8.
std::vector<std::string> utf8_arguments(int argc, wchar_t** argv);
// One argument quoted for a command line.
std::wstring quote_argument(std::wstring_view arg);
// The whole command line of an argument vector (UTF-8).
std::wstring command_line(const std::vector<std::string>& argv);
}  // namespace ks::platform
