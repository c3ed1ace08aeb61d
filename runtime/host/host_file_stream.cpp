/*
 * Wraps platform file handles in a stream with text and fixed-size helpers, and replaces whole
 * files by way of a temporary one. The Open and Create forms end in Wrap, which turns a failed
 * open into a null pointer, so a stream starts out with a valid handle. Reads and writes report
 * failure as a count of 0 rather than by throwing, and callers compare counts to notice short
 * transfers.
 */
#include "host/host_file_stream.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>

#include "host/lib_support.h"
#include "platform/file_replace.h"
#include "platform/system_error.h"
#include "platform/utf8_path.h"

namespace {
using namespace ks::platform;

std::filesystem::path forward_slashes(const std::filesystem::path& path) {
  return utf8_path(lib_bridge::to_utf8_slashes(path));
}

// The extension with a suffix: settings.ini -> settings.ini_tmp, data -> data._tmp.
std::filesystem::path with_extension_suffix(const std::filesystem::path& target,
                                            const char* suffix) {
  auto p = target;
  // The temporary and backup names stay in the target's own folder, so replacing one by the other
  // does not cross into another directory.
  p.replace_extension(utf8_path(path_utf8(target.extension()) + suffix));
  return p;
}

std::string error_text(int code) {
  std::string text = system_error_message(code);
  return text.empty() ? fmt::format("unknown error {}", code) : text;
}

// Used for cleanup after a failure, where a second error must not throw or hide the first.
void remove_quietly(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove(p, ec);
}
}  // namespace

std::unique_ptr<HostFileStream> HostFileStream::Wrap(FileHandle handle) {
  if (handle == kNoFile) return nullptr;
  return std::unique_ptr<HostFileStream>(new HostFileStream(handle));
}

std::unique_ptr<HostFileStream> HostFileStream::Open(const std::filesystem::path& path,
                                                     bool write) {
  return Wrap(open_existing_file(forward_slashes(path), write));
}

std::unique_ptr<HostFileStream> HostFileStream::Open(const char* path, bool write) {
  if (!path) return nullptr;
  return Wrap(open_existing_file(utf8_path(path), write));
}

std::unique_ptr<HostFileStream> HostFileStream::Open(const char* utf8_path, size_t length) {
  if (!utf8_path) return nullptr;
  // The parameter utf8_path hides the function of the same name, hence the full qualification. The
  // length is explicit, so the text needs no terminator.
  return Wrap(open_existing_file(ks::platform::utf8_path(std::string_view(utf8_path, length)), false));
}

std::unique_ptr<HostFileStream> HostFileStream::Create(const std::filesystem::path& path) {
  return Wrap(create_file(forward_slashes(path)));
}

std::unique_ptr<HostFileStream> HostFileStream::Create(const char* path) {
  if (!path) return nullptr;
  return Wrap(create_file(utf8_path(path)));
}

std::unique_ptr<HostFileStream> HostFileStream::Create(const char* utf8_path, size_t length) {
  if (!utf8_path) return nullptr;
  return Wrap(create_file(ks::platform::utf8_path(std::string_view(utf8_path, length))));
}

HostFileStream::~HostFileStream() { Close(); }

void HostFileStream::Close() {
  // Only a stream with kind_ 1 closes its handle. Resetting the handle makes a second Close, such
  // as the destructor's, do nothing.
  if (kind_ == 1 && handle_ != kNoFile) {
    close_file(handle_);
    handle_ = kNoFile;
  }
}

u32 HostFileStream::Read(void* buffer, u32 length) {
  s64 n = read_file(handle_, buffer, length);
  // An error and the end of the file look alike to the caller: both give 0.
  return n < 0 ? 0 : u32(n);
}

// The bytes are taken as stored, in host order. On a short read the result is false and value may
// be partly overwritten.
bool HostFileStream::ReadU64(u64& value) { return Read(&value, 8) == 8; }
bool HostFileStream::ReadU32(u32& value) { return Read(&value, 4) == 4; }
bool HostFileStream::ReadU8(u8& value) { return Read(&value, 1) == 1; }

// Drops every carriage return, not just one before a newline, and returns false only when no byte
// could be read. "a\r\n\nb" gives "a", an empty line and "b", then false.
bool HostFileStream::ReadLine(std::string& line) {
  line.clear();
  bool any = false;
  u8 c;
  while (Read(&c, 1) == 1) {
    any = true;
    if (c == '\r') continue;
    if (c == '\n') break;
    line.push_back(char(c));
  }
  return any;
}

bool HostFileStream::ReadAll(std::vector<u8>& data) {
  const u64 size = Size();
  data.clear();
  // Read takes a 32-bit length, so a file of 4 GiB or more could not be requested in one call.
  if (size >= (u64(1) << 32)) return false;
  data.resize(size_t(size));
  // The stream may have been read already, so it is rewound first; afterwards the position is at
  // the end.
  SeekTo(0);
  if (Read(data.data(), u32(data.size())) == data.size()) return true;
  data.clear();
  return false;
}

void HostFileStream::SeekTo(u64 position) { seek_file(handle_, position); }

u64 HostFileStream::Size() { return file_size(handle_).value_or(0); }

bool HostFileStream::SetEnd() { return truncate_at_position(handle_); }

s32 HostFileStream::Write(const void* data, s32 length) {
  // Zero and negative lengths are rejected here, before the cast to size_t would turn -1 into a
  // huge count.
  if (length <= 0) return 0;
  s64 n = write_file(handle_, data, size_t(length));
  return n < 0 ? 0 : s32(n);
}

void HostFileStream::WriteU64(u64 value) { Write(&value, 8); }
void HostFileStream::WriteU32(u32 value) { Write(&value, 4); }
void HostFileStream::WriteU8(u8 value) { Write(&value, 1); }

void HostFileStream::WriteText(const char* text) {
  if (text) Write(text, s32(std::strlen(text)));
}

// Null text still writes the line ending.
void HostFileStream::WriteLine(const char* text) {
  WriteText(text);
  Write("\r\n", 2);
}

void HostFileStream::WriteFormatted(const char* format, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // vsnprintf returns the full length even when it had to cut the text. A result of 3000 is
  // limited to the 2047 characters the buffer holds before its terminator.
  if (n > 0) Write(buffer, std::min(n, s32(sizeof buffer - 1)));
}

std::optional<std::vector<u8>> HostFileStream::ReadWholeFile(const std::filesystem::path& path) {
  auto stream = Open(path, false);
  if (!stream) return std::nullopt;
  u64 size = stream->Size();
  if (size >= (u64(1) << 32)) return std::nullopt;
  std::vector<u8> data(size);
  // A freshly opened stream stands at the start, so no seek is needed. A short read discards
  // everything rather than returning part of the file.
  if (stream->Read(data.data(), u32(size)) != size) return std::nullopt;
  return data;
}

// Writes the data to a temporary file and then puts that in the target's place, so a failed write
// leaves the old target untouched. With backup set, a failed replacement is tried again after
// moving the target aside. A first replacement that succeeds makes no backup, even when one was
// asked for.
bool WriteFileAtomically(const std::filesystem::path& target, const u8* data, size_t length,
                         bool backup) {
  // The write count is a signed 32-bit number, so larger ranges can never be written whole.
  if (length > size_t(std::numeric_limits<s32>::max())) return false;
  const auto temp = with_extension_suffix(target, "_tmp");
  // The data is synced before the replacement, so the target's name is not given to contents still
  // waiting to be written.
  if (write_file_synced(temp, std::span<const u8>(data, length)) != 0) {
    remove_quietly(temp);
    return false;
  }
  int err = replace_file(temp, target);
  if (err == 0) return true;
  const std::string name = lib_bridge::to_utf8_slashes(target);
  if (!backup) {
    lib_bridge::log_formatted(0, "Failed to atomically replace file {}, error {}", name,
                              error_text(err));
    remove_quietly(temp);
    return false;
  }
  const auto backup_path = with_extension_suffix(target, ".backup");
  // Moves the old file out of the way. From here until the next replacement succeeds there is no
  // file under the target's name.
  err = replace_file(target, backup_path);
  if (err != 0) {
    lib_bridge::log_formatted(0, "Failed to atomically replace file {}, error {}", name,
                              error_text(err));
    remove_quietly(temp);
    return false;
  }
  err = replace_file(temp, target);
  if (err == 0) return true;
  lib_bridge::log_formatted(0, "Failed to atomically replace file {}, error {}", name,
                            error_text(err));
  // The second attempt failed too, so the old file is moved back. If that also fails, its contents
  // remain under the backup name.
  err = replace_file(backup_path, target);
  if (err != 0)
    lib_bridge::log_formatted(0, "Failed to restore original file {}, error {}", name,
                              error_text(err));
  remove_quietly(temp);
  return false;
}
