// A small unbuffered byte stream over a host file handle: every read or write is one call on
// the handle, integers travel in host (little-endian) order. The GPU core's dumps and the
// renderer's cache files use it. Also: reading a whole file, and replacing a file's contents
// through a temporary file and an optional backup.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/types.h"
#include "platform/file_handle.h"

class HostFileStream {
 public:
  // Null when the file cannot be opened or created. The path object forms turn every '\'
  // into '/'; the text forms pass their text unchanged; the length form is read only.
  static std::unique_ptr<HostFileStream> Open(const std::filesystem::path& path, bool write);
  static std::unique_ptr<HostFileStream> Open(const char* path, bool write);
  static std::unique_ptr<HostFileStream> Open(const char* utf8_path, size_t length);
  // Created, or truncated when it exists; opened for reading and writing.
  static std::unique_ptr<HostFileStream> Create(const std::filesystem::path& path);
  static std::unique_ptr<HostFileStream> Create(const char* path);
  static std::unique_ptr<HostFileStream> Create(const char* utf8_path, size_t length);

  // Absent when it cannot be opened, is 4 GiB or larger, or reads short.
  static std::optional<std::vector<u8>> ReadWholeFile(const std::filesystem::path& path);

  ~HostFileStream();
  HostFileStream(const HostFileStream&) = delete;
  HostFileStream& operator=(const HostFileStream&) = delete;

  void Close();

  // Count actually read; 0 on failure.
  u32 Read(void* buffer, u32 length);
  // True only when every byte was read; a short read leaves its bytes at the front.
  bool ReadU64(u64& value);
  bool ReadU32(u32& value);
  bool ReadU8(u8& value);
  // CR is skipped, LF ends the line; false only when not even one byte could be read.
  bool ReadLine(std::string& line);
  // The whole file from its start; false, with data empty, when it reads short or fails.
  bool ReadAll(std::vector<u8>& data);
  void SeekTo(u64 position);
  u64 Size();
  bool SetEnd();

  // Count actually written; 0 on failure or for a length below 1.
  s32 Write(const void* data, s32 length);
  void WriteU64(u64 value);
  void WriteU32(u32 value);
  void WriteU8(u8 value);
  void WriteText(const char* text);
  void WriteLine(const char* text);  // followed by CR LF
  // printf formatting; output beyond 2047 bytes is cut.
  void WriteFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  explicit HostFileStream(ks::platform::FileHandle handle) : handle_(handle) {}
  static std::unique_ptr<HostFileStream> Wrap(ks::platform::FileHandle handle);

  u32 kind_ = 1;  // 1: wraps a host file handle
  ks::platform::FileHandle handle_;
};

// Writes the bytes to "<target><ext>_tmp", flushed to disk, and moves it onto the target.
// When the move fails and `backup` is set, the target is first moved to "<target><ext>.backup"
// (kept on success, moved back on failure). The temporary file never survives a failure.
bool WriteFileAtomically(const std::filesystem::path& target, const u8* data, size_t length,
                         bool backup);
