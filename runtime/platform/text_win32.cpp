/*
 * Converts text between UTF-8 and UTF-16 and builds command lines from argument vectors. Each
 * conversion calls the system twice, first to measure and then to fill a string of exactly that
 * length. command_line passes each argument through to_utf16 and quote_argument and joins the
 * results with single spaces.
 */
#include <windows.h>

#include "platform/win32_text.h"

namespace ks::platform {
std::wstring to_utf16(std::string_view utf8) {
  // The system call treats a zero length as an error, so empty text never reaches it.
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring out(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

std::string to_utf8(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::vector<std::string> utf8_arguments(int argc, wchar_t** argv) {
  std::vector<std::string> out;
  for (int i = 0; i < argc && argv && argv[i]; ++i) out.push_back(to_utf8(argv[i]));
  return out;
}

// Backslashes count only before a quote: 2n before a quote are n, 2n+1 escape it.
std::wstring quote_argument(std::wstring_view arg) {
  // An empty argument still gets its quotes, or it would vanish from the child's vector.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // One backslash before a quote becomes three: two stand for the backslash, the third escapes
    // the quote.
    if (c == L'"') out.append(slashes * 2 + 1, L'\\');
    else out.append(slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  // Doubled so that a trailing backslash cannot escape the closing quote.
  out.append(slashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::wstring command_line(const std::vector<std::string>& argv) {
  std::wstring out;
  for (const auto& a : argv) {
    if (!out.empty()) out.push_back(L' ');
    out += quote_argument(to_utf16(a));
  }
  return out;
}
}  // namespace ks::platform
