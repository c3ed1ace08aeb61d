// The record of a whole randomized copy, written into the output folder as the last file of a
// commit that completed: every file of the copy with its size, modification time and the CRC-32
// of the bytes written, and the size, time and CRC-32 of the dump file it came from. A later run
// keeps a file only when it is a plain copy (the two CRCs equal) and the four sizes and times
// still match (the bytes are not read again); a file a run rebuilt is written again. The runtime
// plays only a copy that has one. The paths are kept with '%' escapes for '%' and control
// characters, one file a line. Since version 4 the record first names the run that made the
// copy: its seed and its token (the launcher gives one per run and knows the copy by it).
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kCopyRecordName = ".sfhd_copy_record";

struct CopiedFile {
  uint64_t size = 0;
  int64_t time = 0;  // the system's own unit (ks::platform::modification_time)
  uint32_t crc = 0;
  uint64_t dumpSize = 0;
  int64_t dumpTime = 0;
  // Nothing for an entry of an older record, which did not say.
  std::optional<uint32_t> dumpCrc;
  // Its bytes are the dump file's as they were read.
  bool plainCopy() const { return dumpCrc && *dumpCrc == crc; }
  bool operator==(const CopiedFile&) const = default;
};

// By path relative to the output folder, with '/' separators.
using CopyRecord = std::map<std::string, CopiedFile>;

// The run that made a copy; both empty for a record older than version 4.
struct CopyRun {
  std::string seed;
  std::string token;  // letters and digits only, at most kMaxRunTokenSize
  bool operator==(const CopyRun&) const = default;
};
inline constexpr size_t kMaxRunTokenSize = 64;
bool validRunToken(std::string_view token);

// The record of the copy in the folder; nothing when it is missing, cannot be read whole, is
// an earlier program's that knew nothing of the dump's files (version 1), or is damaged (a name
// longer than the system allows too: no file can have it). A version 2 record's
// entries have no dump CRC.
// `run`, when given, receives the run the record names.
std::optional<CopyRecord> readCopyRecord(const std::filesystem::path& outputDir, CopyRun* run = nullptr);
std::string formatCopyRecord(const CopyRecord& record, const CopyRun& run = {});
std::optional<CopyRecord> parseCopyRecord(std::string_view text, CopyRun* run = nullptr);

// The file's modification time as the record keeps it; nothing when it cannot be read.
std::optional<int64_t> modificationTime(const std::filesystem::path& path);
uint32_t crcOf(std::string_view bytes, uint32_t crc = 0);

// '%' escapes for the record files' paths.
std::string escapeRecordPath(std::string_view path);
std::optional<std::string> unescapeRecordPath(std::string_view text);
// Whether a path a record names (unescaped) can be a file of the output folder: relative, no NUL,
// and no component ('/' or '\\' between) that is empty, "." or "..", nor a drive ("C:") first.
// A record that names any other is damaged: such a name reaches another file than it says.
bool isRecordPath(std::string_view path);
