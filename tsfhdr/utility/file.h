// Whole-file reading and stream padding. Failures are written to the error log and returned
// as a status; nothing here throws for a missing or unreadable file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>

namespace Utility {
// Copies the whole file (binary) into target. 0 on success, 1 when it cannot be opened.
int readFile(const std::filesystem::path& path, std::stringstream& target);
// 0 with target holding the file's bytes exactly, 1 with target unchanged. The flag marks the
// program's own data files; it does not change what is read.
int getFileContents(const std::filesystem::path& path, std::string& target, bool resourceFile = false);
}  // namespace Utility

// Writes padByte until the write position is a multiple of alignment; returns the count.
size_t padToLength(std::ostream& out, const uint32_t& alignment, const char& padByte = '\0');
