// Unbuffered file handles (file descriptors here, HANDLEs on Windows) and 64-bit positions
// on C streams, for the shell's byte-oriented file stream and read-only file records.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/types.h"

namespace ks::platform {
#ifdef _WIN32
using FileHandle = std::intptr_t;  // a HANDLE; INVALID_HANDLE_VALUE is -1 as well
#else
using FileHandle = int;
#endif
inline constexpr FileHandle kNoFile = -1;

// An existing file (never a folder, as on Windows), for reading or reading and writing.
FileHandle open_existing_file(const std::filesystem::path& path, bool write);
// Reading and writing; created, or truncated when it exists.
FileHandle create_file(const std::filesystem::path& path);
void close_file(FileHandle file);

// Transfer until `size` bytes are done or the file ends; -1 when the system call fails.
s64 read_file(FileHandle file, void* buffer, size_t size);
s64 write_file(FileHandle file, const void* data, size_t size);
bool seek_file(FileHandle file, u64 position);
std::optional<u64> file_size(FileHandle file);
// Cuts (or extends) the file at the current position.
bool truncate_at_position(FileHandle file);

// A C stream opened "rb"; null for folders and on failure.
std::FILE* open_read_stream(const std::filesystem::path& path);
// A C stream opened with an fopen mode of r, w or a, '+' and 'b' (anything else fails);
// null for folders and on failure.
std::FILE* open_stream(const std::filesystem::path& path, const char* mode);
// A new file for writing, opened as a C stream only when nothing of that name exists (a
// dangling link included); null otherwise.
std::FILE* create_new_stream(const std::filesystem::path& path);
// Whether open_stream takes `mode`: the C libraries read more letters (glibc's ",ccs=" even
// loads converters, the Microsoft one has others), so only the portable ones pass.
bool is_portable_stream_mode(std::string_view mode);
// Flushes the stream's buffer and the file's data to disk.
bool sync_stream(std::FILE* stream);
bool stream_seek(std::FILE* stream, u64 position);
bool stream_seek_end(std::FILE* stream);
std::optional<u64> stream_tell(std::FILE* stream);
}  // namespace ks::platform
