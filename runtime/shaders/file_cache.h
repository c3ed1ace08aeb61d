// The container file behind the on-disk caches: byte strings stored under 128-bit keys, an
// extendable slot table, freed space reused, entries optionally zlib-compressed. Additions can
// be queued for the one process-wide "fileCache" writer thread.
#pragma once
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "base/types.h"

class HostFileStream;

struct FileCacheEntry {
  u64 key1;
  u64 key2;
  u64 offset;  // relative to the data offset
  u32 size;    // stored bytes
  u8 flags;    // bit 0: stored compressed
  u8 reserved[3];
};
static_assert(sizeof(FileCacheEntry) == 32);

class FileCache {
 public:
  static constexpr u32 kMagic = 0x8371B696;
  static constexpr u32 kOldMagic = 0x8371B695;
  static constexpr u64 kTableKey1 = 0xEFEFEFEFEFEFEFEFull;
  static constexpr u64 kTableKey2 = 0xFEFEFEFEFEFEFEFEull;

  static std::unique_ptr<FileCache> Create(const std::filesystem::path& path, u32 extraVersion);
  static std::unique_ptr<FileCache> Open(const std::filesystem::path& path, bool checkVersion, u32 extraVersion);
  static std::unique_ptr<FileCache> OpenOrCreate(const std::filesystem::path& path, bool allowCreate,
                                                 u32 extraVersion);
  // Queued additions for this cache are dropped; one being written is waited for.
  ~FileCache();
  FileCache(const FileCache&) = delete;
  FileCache& operator=(const FileCache&) = delete;

  void AddFile(u64 key1, u64 key2, const u8* data, s32 size);
  void AddFileAsync(u64 key1, u64 key2, const u8* data, s32 size);
  bool GetFile(u64 key1, u64 key2, std::vector<u8>& output);
  bool GetFileByIndex(s32 index, u64* key1, u64* key2, std::vector<u8>& output);
  bool DeleteFile(u64 key1, u64 key2);
  s32 GetFileCount();
  s32 GetValidFileCount();
  u32 GetExtraVersion() const { return extraVersion_; }

  bool useCompression = true;

 private:
  FileCache() = default;
  void AddFileLocked(u64 key1, u64 key2, const u8* data, s32 size, bool noCompression);
  void GrowTable(s32 slots);
  bool ReadEntry(const FileCacheEntry& entry, std::vector<u8>& output);
  void WriteAt(u64 position, const void* data, u64 length);
  void WriteHeader();
  void WriteSlot(s32 index);

  std::unique_ptr<HostFileStream> stream_;
  u64 dataOffset_ = 0;
  u32 extraVersion_ = 0;
  std::vector<FileCacheEntry> table_;
  s32 slotCount_ = 0;
  u64 tableOffset_ = 0;
  u32 tableSize_ = 0;
  u64 fileSize_ = 0;   // end of the furthest byte on disk, what reads are checked against
  bool oldMagic_ = false;
  // The byte ranges of every non-free slot (the table included), sorted by start: placement
  // walks these instead of the table.
  std::vector<std::pair<u64, u64>> used_;
  void AddRange(const FileCacheEntry& e);
  void RemoveRange(const FileCacheEntry& e);
  u64 Place(u64 length) const;
  std::mutex mutex_;
};

// Test seam: writes the container makes while the budget is zero fail (-1: unlimited); each
// write taken from a positive budget lowers it by one.
extern std::atomic<s64> g_fileCacheWriteBudget;
// Waits until the "fileCache" thread has written everything queued so far.
void FileCache_FlushAsync();
