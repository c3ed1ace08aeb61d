// Whole-file reading and stream padding. Failures are written to the error log and returned
// as a status; nothing here throws for a missing or unreadable file. A read is whole or it
// fails: a read error or a file cut short while it is read is never taken for its end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace Utility {
// Copies the whole file (binary) into target. 0 on success, 1 when it cannot be opened or read
// whole, with target unchanged.
int readFile(const std::filesystem::path& path, std::stringstream& target);
// 0 with target holding the file's bytes exactly, 1 with target unchanged. The flag marks the
// program's own data files; it does not change what is read.
int getFileContents(const std::filesystem::path& path, std::string& target, bool resourceFile = false);
// 0 with target holding every byte of the file; otherwise the failure, a number readErrorText
// puts in words, with target unchanged and nothing logged.
int readWholeFile(const std::filesystem::path& path, std::string& target);
std::string readErrorText(int error);
// Replaces the file's contents so that a crash leaves the old or the new bytes: written to a
// temporary file of its own beside it, flushed to disk and renamed over it. 0 or the system's
// error number; on failure the file is unchanged and no temporary file is left.
int replaceFile(const std::filesystem::path& path, std::string_view bytes);
// The two halves of replaceFile for callers that put several files in place together: the
// bytes written to a temporary file and flushed, then the temporary file renamed over the
// target. 0 or the system's error number; a failed move leaves the target unchanged.
int writeFileSynced(const std::filesystem::path& temp, std::string_view bytes);
int moveIntoPlace(const std::filesystem::path& temp, const std::filesystem::path& target);
// The system's text for an error number returned above.
std::string systemErrorText(int error);
}  // namespace Utility

// Writes padByte until the write position is a multiple of alignment; returns the count.
size_t padToLength(std::ostream& out, const uint32_t& alignment, const char& padByte = '\0');
