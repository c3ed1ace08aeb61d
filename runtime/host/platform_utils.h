// Small host services: naming threads, the physical core count, text trimming and
// splitting, error texts, the system version, the parent's executable, a writable-folder
// test, random names, relative paths and a whole-buffer inflate.
#pragma once
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/types.h"

// Linux keeps the first 15 bytes of the name.
void SetCurrentThreadName(const char* utf8_name);
// Physical cores, or the hardware threads when the system reports no fewer cores; cached.
u32 PhysicalCoreCount();
// The rule PhysicalCoreCount applies to what the system reports.
u32 ChoosePhysicalCoreCount(u32 hardware_threads, u32 cores);

std::string& TrimLeft(std::string& text, std::string_view set);
std::string_view& TrimLeft(std::string_view& text, std::string_view set);
std::string& TrimRight(std::string& text, std::string_view set);
std::string_view& TrimRight(std::string_view& text, std::string_view set);
std::string& Trim(std::string& text, std::string_view set);
std::string_view& Trim(std::string_view& text, std::string_view set);
// Tab, LF, VT, FF, CR and space.
std::string TrimWhitespaceLeft(std::string_view text);
std::string TrimWhitespaceRight(std::string_view text);
// n delimiters give n + 1 pieces, empty ones included.
std::vector<std::string_view> SplitViews(std::string_view text, char delimiter);
std::vector<std::string> SplitStrings(std::string_view text, char delimiter);

// The code is the system error number (errno here). Empty for 0, "Error: <system text>",
// or "Error code: 0x.." when the system has no text for it.
std::string Win32ErrorText(u32 code);
std::string LastErrorText();
std::string ExceptionText(const std::exception& e);
std::string ErrorCodeText(const std::error_code& e);

// The system's version (the kernel release on Linux, e.g. 6.1); fatal when unknown.
struct HostVersion {
  u32 major;
  u32 minor;
};
HostVersion HostOsVersion();
bool HostIsWindows81OrNewer(const HostVersion& v = HostOsVersion());
bool HostIsWindows10OrNewer(const HostVersion& v = HostOsVersion());
// Empty when it cannot be read.
std::string ParentProcessImagePath();

// Proves the folder writable by creating and deleting a randomly named file in it.
bool IsDirectoryWritable(const std::filesystem::path& path);
// `path` relative to `base`, both made weakly canonical; throws filesystem_error.
std::filesystem::path RelativePath(const std::filesystem::path& path,
                                   const std::filesystem::path& base);
std::filesystem::path RelativePathOrSelf(const std::filesystem::path& base,
                                         const std::filesystem::path& path);

std::string RandomAlphanumeric(size_t length);
// Empty for an empty alphabet.
std::string RandomString(size_t length, std::string_view alphabet);

// A zlib or gzip stream inflated into a vector grown by `first_step`, doubling per pass;
// absent for a damaged, truncated or oversized stream.
std::optional<std::vector<u8>> InflateToVector(std::span<const u8> compressed,
                                               size_t first_step);
