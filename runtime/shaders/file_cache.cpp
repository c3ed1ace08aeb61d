/*
 * Stores byte blobs under pairs of 64-bit keys in one host file. The file holds a header, a table
 * of entries and the data, and the table is itself the entry in slot 0, so it can move when it
 * grows. A copy of the table stays in memory along with a sorted list of occupied ranges, from
 * which new data is given a place. Additions write the data first and the table slot after it.
 * Asynchronous additions are queued to one writer thread shared by all caches, and destroying a
 * cache drops what it still has queued there.
 */
#include "shaders/file_cache.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

#include "host/host_file_stream.h"
#include "host/lib_support.h"
#include "platform/thread_name.h"

// Number of writes still allowed across all caches. A negative value means no limit, and at zero
// WriteAt drops writes silently.
std::atomic<s64> g_fileCacheWriteBudget{-1};

namespace {
// Entry offsets count from the data area, which starts here in a new file, and not from the start
// of the file.
constexpr u64 kNewDataOffset = 128;
constexpr s32 kNewSlotCount = 32;
constexpr s32 kGrowSlots = 64;
constexpr u32 kHeaderSize = 28;
// deflate cannot expand more than about 1032:1, so a larger announced size is damage.
constexpr u64 kMaxInflateRatio = 1032;

// A key pair of two zeros marks an unused slot, so AddFileLocked refuses to store anything under
// it.
bool is_free(const FileCacheEntry& e) { return e.key1 == 0 && e.key2 == 0; }
bool is_table_key(u64 key1, u64 key2) { return key1 == FileCache::kTableKey1 && key2 == FileCache::kTableKey2; }
u64 end_of(const FileCacheEntry& e) {
  // Entries come from the file and may be damaged. A sum that wraps is held at the maximum, so the
  // range still counts as occupied up to the end.
  u64 end = e.offset + e.size;
  return end < e.offset ? ~0ull : end;
}

void put_be32(u8* p, u32 v) {
  p[0] = u8(v >> 24);
  p[1] = u8(v >> 16);
  p[2] = u8(v >> 8);
  p[3] = u8(v);
}
u32 get_be32(const u8* p) { return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3]; }

// The packed form is the original size as four big-endian bytes, followed by the zlib stream.
bool FileCache_CompressEntry(const u8* data, s32 size, std::vector<u8>& out) {
  uLongf bound = compressBound(uLong(size));
  out.resize(size_t(bound) + 4);
  put_be32(out.data(), u32(size));
  if (compress2(out.data() + 4, &bound, data, uLong(size), 4) != Z_OK) return false;
  // compress2 has replaced bound with the real packed length, so this trims the buffer from its
  // worst-case size.
  out.resize(size_t(bound) + 4);
  return true;
}

bool FileCache_DecompressEntry(const std::vector<u8>& stored, std::vector<u8>& out) {
  out.clear();
  if (stored.size() < 4) return false;
  u64 announced = get_be32(stored.data());
  u64 packed = stored.size() - 4;
  // Tested before allocating, so that a damaged size cannot ask for gigabytes. With 100 packed
  // bytes the limit is 100 * 1032 + 64 = 103264.
  if (announced > packed * kMaxInflateRatio + 64) return false;
  std::vector<u8> result(announced);
  // An empty vector may have a null data pointer, so an entry of size zero unpacks into this byte
  // instead.
  u8 spare = 0;
  uLongf destLen = uLongf(announced);
  uLong srcLen = uLong(packed);
  int rc = uncompress2(announced ? result.data() : &spare, &destLen, stored.data() + 4, &srcLen);
  // uncompress2 sets srcLen to the bytes it consumed, so the last comparison also rejects an entry
  // with extra bytes after its stream.
  if (rc != Z_OK || destLen != announced || srcLen != packed) return false;
  out = std::move(result);
  return true;
}

void log_path_message(const char* format_kind, const std::filesystem::path& path) {
  std::string text = lib_bridge::to_utf8_slashes(path);
  if (std::strcmp(format_kind, "create") == 0)
    lib_bridge::log_formatted(0, "Failed to create cache file \"{}\"", text);
  else if (std::strcmp(format_kind, "corrupt") == 0)
    lib_bridge::log_formatted(0, "\"{}\" is corrupted", text);
  else
    lib_bridge::log_formatted(0, "\"{}\" is corrupted (incomplete file table)", text);
}

// The one process-wide writer of queued additions.
class FileCacheWriter {
 public:
  FileCacheWriter() : thread_([this] { Run(); }) {}
  ~FileCacheWriter() {
    {
      std::lock_guard lock(mutex_);
      // Changed under the mutex so that the thread cannot test the flag, miss this change and then
      // sleep through the notification.
      running_ = false;
    }
    wake_.notify_one();
    thread_.join();
  }

  void Queue(FileCache* cache, u64 key1, u64 key2, std::vector<u8> bytes) {
    {
      std::lock_guard lock(mutex_);
      pending_.push_back({cache, key1, key2, std::move(bytes)});
    }
    wake_.notify_one();
  }

  // Drops the cache's queued items and waits for one being written.
  void Forget(FileCache* cache) {
    // Removing the queued items and waiting share one lock, so no item of this cache can start in
    // between. Nothing else may queue for the cache once this has begun.
    std::unique_lock lock(mutex_);
    std::erase_if(pending_, [cache](const Item& item) { return item.cache == cache; });
    idle_.wait(lock, [&] { return inProgress_ != cache; });
  }

  void Flush() {
    std::unique_lock lock(mutex_);
    // Items queued by other threads during the wait are waited for as well.
    idle_.wait(lock, [&] { return pending_.empty() && inProgress_ == nullptr; });
  }

 private:
  struct Item {
    FileCache* cache;
    u64 key1;
    u64 key2;
    std::vector<u8> bytes;
  };

  void Run() {
    ks::platform::set_current_thread_name("fileCache");
    std::unique_lock lock(mutex_);
    while (true) {
      while (pending_.empty()) {
        // The stop flag is tested only when the queue is empty, so items still queued at shutdown
        // are written before the thread ends.
        if (!running_) return;
        wake_.wait(lock);
      }
      // One item at a time, so that destroying a cache only ever waits for one write.
      Item item = std::move(pending_.front());
      pending_.pop_front();
      // Set before the lock is released: the item has left the queue, and this is all that tells
      // Forget and Flush that it is still being written.
      inProgress_ = item.cache;
      lock.unlock();
      // Runs without the queue's mutex, so callers can keep queuing during a slow write. The
      // cache's own mutex guards its data.
      item.cache->AddFile(item.key1, item.key2, item.bytes.data(), s32(item.bytes.size()));
      item.bytes = {};
      lock.lock();
      inProgress_ = nullptr;
      idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Item> pending_;
  FileCache* inProgress_ = nullptr;
  bool running_ = true;
  // Declared last so that the mutex, the queue and the flags exist before the thread starts to use
  // them.
  std::thread thread_;
};

FileCacheWriter& writer() {
  static FileCacheWriter instance;
  return instance;
}
// Started during static initialisation, as the runtime's start-up expects.
[[maybe_unused]] FileCacheWriter& g_writer_started = writer();
}  // namespace

void FileCache_FlushAsync() { writer().Flush(); }

std::unique_ptr<FileCache> FileCache::Create(const std::filesystem::path& path, u32 extraVersion) {
  auto stream = HostFileStream::Create(path);
  if (!stream) {
    log_path_message("create", path);
    return nullptr;
  }
  std::unique_ptr<FileCache> cache(new FileCache());
  cache->stream_ = std::move(stream);
  cache->dataOffset_ = kNewDataOffset;
  cache->extraVersion_ = extraVersion;
  cache->slotCount_ = kNewSlotCount;
  cache->tableOffset_ = 0;
  cache->tableSize_ = kNewSlotCount * sizeof(FileCacheEntry);
  cache->table_.assign(kNewSlotCount, FileCacheEntry{});
  // The table lists itself in slot 0, and the AddRange that follows keeps data from being placed
  // over it. A new table takes 32 * 32 = 1024 bytes, so the first entry lands behind it.
  cache->table_[0] = {kTableKey1, kTableKey2, 0, cache->tableSize_, 0, {}};
  cache->AddRange(cache->table_[0]);
  cache->WriteHeader();
  cache->WriteAt(kHeaderSize, std::vector<u8>(kNewDataOffset - kHeaderSize).data(), kNewDataOffset - kHeaderSize);
  cache->WriteAt(kNewDataOffset, cache->table_.data(), cache->tableSize_);
  return cache;
}

// Returns null without a message when the file is missing or has another magic or version, and
// logs when it is damaged. The stream moves into the cache only after the checks have passed.
std::unique_ptr<FileCache> FileCache::Open(const std::filesystem::path& path, bool checkVersion, u32 extraVersion) {
  auto stream = HostFileStream::Open(path, true);
  if (!stream) return nullptr;
  u64 fileSize = stream->Size();
  u32 magic = 0;
  if (!stream->ReadU32(magic) || (magic != kMagic && magic != kOldMagic)) return nullptr;
  u32 fileVersion = 0;
  if (!stream->ReadU32(fileVersion)) {
    log_path_message("corrupt", path);
    return nullptr;
  }
  if (checkVersion && fileVersion != extraVersion) return nullptr;
  u64 dataOffset = 0, tableOffset = 0;
  u32 tableSize = 0;
  bool complete = stream->ReadU64(dataOffset) && stream->ReadU64(tableOffset) && stream->ReadU32(tableSize);
  // A table that cannot hold its own slot, or a data area inside the header, is damage too.
  if (!complete || tableSize % 32 != 0 || tableSize == 0 || dataOffset < kHeaderSize) {
    log_path_message("corrupt", path);
    return nullptr;
  }
  u64 tableStart = dataOffset + tableOffset;
  // The first test catches a sum that wrapped. The size is compared by subtraction, since adding
  // it to tableStart could wrap again.
  if (tableStart < dataOffset || tableStart > fileSize || fileSize - tableStart < tableSize) {
    log_path_message("incomplete", path);
    return nullptr;
  }
  std::unique_ptr<FileCache> cache(new FileCache());
  cache->slotCount_ = s32(tableSize / 32);
  cache->table_.resize(size_t(cache->slotCount_));
  stream->SeekTo(tableStart);
  if (stream->Read(cache->table_.data(), tableSize) != tableSize) {
    log_path_message("incomplete", path);
    return nullptr;
  }
  const FileCacheEntry& self = cache->table_[0];
  // The header and slot 0 must agree on where the table is and how large. Later code relies on
  // slot 0 to free the table's range when it moves.
  if (!is_table_key(self.key1, self.key2) || self.offset != tableOffset || self.size != tableSize) {
    log_path_message("corrupt", path);
    return nullptr;
  }
  // In the older format these bytes had no meaning, and a stray bit would make a plain entry be
  // unpacked.
  if (magic == kOldMagic) {
    for (auto& e : cache->table_) {
      e.flags = 0;
      std::memset(e.reserved, 0, sizeof(e.reserved));
    }
  }
  cache->stream_ = std::move(stream);
  cache->dataOffset_ = dataOffset;
  // Without the version check the file's own version is kept, so a later header write does not
  // change it.
  cache->extraVersion_ = checkVersion ? extraVersion : fileVersion;
  cache->tableOffset_ = tableOffset;
  cache->tableSize_ = tableSize;
  cache->fileSize_ = fileSize;
  cache->oldMagic_ = magic == kOldMagic;
  for (const auto& e : cache->table_)
    if (!is_free(e)) cache->used_.push_back({e.offset, end_of(e)});
  // Place walks the ranges in order of their start and needs them sorted. AddRange and RemoveRange
  // keep that order.
  std::sort(cache->used_.begin(), cache->used_.end());
  return cache;
}

std::unique_ptr<FileCache> FileCache::OpenOrCreate(const std::filesystem::path& path, bool allowCreate,
                                                   u32 extraVersion) {
  auto cache = Open(path, true, extraVersion);
  if (!cache && allowCreate) {
    // A file there that could not be opened (another format, version or damage) is replaced:
    // say so, since its contents are lost.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > 0 && !ec)
      lib_bridge::log_formatted(0, "Cache file \"{}\" was refused and is rebuilt", lib_bridge::to_utf8_slashes(path));
    cache = Create(path, extraVersion);
  }
  return cache;
}

// Must come before the members go away, as the writer thread may be inside AddFile on this cache.
FileCache::~FileCache() { writer().Forget(this); }

void FileCache::WriteAt(u64 position, const void* data, u64 length) {
  s64 budget = g_fileCacheWriteBudget.load();
  // Takes one write from a positive budget. A failed exchange reloads the value, so the loop ends
  // with either a unit taken or a budget of zero. Negative values skip it.
  while (budget > 0 && !g_fileCacheWriteBudget.compare_exchange_weak(budget, budget - 1)) {
  }
  if (budget == 0) return;
  stream_->SeekTo(position);
  if (length == 0) return;
  s32 written = stream_->Write(data, s32(length));
  // Grows by what was really written, so a short write does not make ReadEntry accept a range that
  // is not in the file.
  if (written > 0) fileSize_ = std::max(fileSize_, position + u64(written));
}

void FileCache::WriteHeader() {
  // Fields are copied one by one to fixed positions, 4 + 4 + 8 + 8 + 4 = 28 bytes, so no struct
  // padding reaches the file.
  u8 header[kHeaderSize];
  u32 magic = kMagic;
  std::memcpy(header, &magic, 4);
  std::memcpy(header + 4, &extraVersion_, 4);
  std::memcpy(header + 8, &dataOffset_, 8);
  std::memcpy(header + 16, &tableOffset_, 8);
  std::memcpy(header + 24, &tableSize_, 4);
  WriteAt(0, header, kHeaderSize);
}

void FileCache::WriteSlot(s32 index) {
  WriteAt(dataOffset_ + tableOffset_ + u64(index) * sizeof(FileCacheEntry), &table_[size_t(index)],
          sizeof(FileCacheEntry));
}

void FileCache::AddRange(const FileCacheEntry& e) {
  std::pair<u64, u64> r{e.offset, end_of(e)};
  used_.insert(std::upper_bound(used_.begin(), used_.end(), r), r);
}

void FileCache::RemoveRange(const FileCacheEntry& e) {
  std::pair<u64, u64> r{e.offset, end_of(e)};
  auto it = std::lower_bound(used_.begin(), used_.end(), r);
  // Looks for the exact start and end, so the entry must still hold its old values when this is
  // called.
  if (it != used_.end() && *it == r) used_.erase(it);
}

// The lowest position whose range [p, p + length] touches no occupied range: data ending
// exactly where another entry starts is not placed there.
u64 FileCache::Place(u64 length) const {
  u64 p = 0;
  for (const auto& [start, end] : used_) {
    // Ranges are sorted, so the first one starting beyond the wanted space ends the search. With
    // [0, 1024) and [1100, 1200) occupied, a length of 75 fits at 1024, while 76 would touch 1100
    // and goes to 1200.
    if (start > p + length) break;
    if (p < end) p = end;
    // Stops far below the 64-bit limit, so p + length does not wrap. The all-ones result means
    // that there is no place.
    if (p > (~0ull >> 2)) return ~0ull;
  }
  return p;
}

void FileCache::AddFile(u64 key1, u64 key2, const u8* data, s32 size) {
  std::lock_guard lock(mutex_);
  AddFileLocked(key1, key2, data, size, false);
}

// The caller must hold mutex_. An existing key is replaced, else the first free slot is used, else
// the table grows.
void FileCache::AddFileLocked(u64 key1, u64 key2, const u8* data, s32 size, bool noCompression) {
  if (size < 0 || (key1 == 0 && key2 == 0)) return;
  if (is_table_key(key1, key2)) {
    lib_bridge::log_formatted(0, "Error in cache file");
    return;
  }
  std::vector<u8> packed;
  bool compressed = false;
  // When compression fails the flag stays false and the data is stored as it came.
  if (!noCompression && useCompression) compressed = FileCache_CompressEntry(data, size, packed);
  const u8* bytes = compressed ? packed.data() : data;
  u64 length = compressed ? packed.size() : u64(size);
  if (compressed && oldMagic_) {
    // Older files had no flags byte: write the table with clean flags, then the current magic,
    // so this compressed entry still reads as compressed after a reopen.
    WriteAt(dataOffset_ + tableOffset_, table_.data(), tableSize_);
    WriteHeader();
    oldMagic_ = false;
  }

  s32 slot = -1;
  // Starts at 1 because slot 0 belongs to the table.
  for (s32 i = 1; i < slotCount_; ++i)
    if (table_[size_t(i)].key1 == key1 && table_[size_t(i)].key2 == key2) {
      slot = i;
      break;
    }
  if (slot < 0) {
    for (s32 i = 1; i < slotCount_; ++i)
      if (is_free(table_[size_t(i)])) {
        slot = i;
        break;
      }
  }
  if (slot < 0) {
    GrowTable(kGrowSlots);
    for (s32 i = 1; i < slotCount_; ++i)
      if (is_free(table_[size_t(i)])) {
        slot = i;
        break;
      }
    if (slot < 0) return;
  }
  // The old version of a replaced entry still counts as occupied here, so the new data cannot land
  // on top of it.
  u64 p = Place(length);
  if (p == ~0ull) return;
  // Data first, then the slot that points at it: an interrupted addition leaves the old entry.
  WriteAt(dataOffset_ + p, bytes, length);
  // Must run before the slot is overwritten, as the range to free is read from it.
  if (!is_free(table_[size_t(slot)])) RemoveRange(table_[size_t(slot)]);
  table_[size_t(slot)] = {key1, key2, p, u32(length), u8(compressed ? 1 : 0), {}};
  AddRange(table_[size_t(slot)]);
  WriteSlot(slot);
}

void FileCache::GrowTable(s32 slots) {
  // The old table stays occupied while the new one is placed, and the new one is written
  // whole before the header points at it, so the file is never left with a torn table.
  u64 newSize = u64(slotCount_ + slots) * sizeof(FileCacheEntry);
  // When no place is found the table stays as it was, and the caller sees this by finding no free
  // slot.
  u64 p = Place(newSize);
  if (p == ~0ull) return;
  table_.resize(size_t(slotCount_ + slots), FileCacheEntry{});
  slotCount_ += slots;
  RemoveRange(table_[0]);
  table_[0] = {kTableKey1, kTableKey2, p, u32(newSize), 0, {}};
  AddRange(table_[0]);
  WriteAt(dataOffset_ + p, table_.data(), newSize);
  tableOffset_ = p;
  tableSize_ = u32(newSize);
  WriteHeader();
  oldMagic_ = false;
}

bool FileCache::ReadEntry(const FileCacheEntry& entry, std::vector<u8>& output) {
  output.clear();
  u64 start = dataOffset_ + entry.offset;
  // Written so that neither a wrapping offset nor a large size passes: the start is checked first,
  // then the size against what is left of the file.
  if (start < dataOffset_ || start > fileSize_ || fileSize_ - start < entry.size) return false;
  std::vector<u8> stored(entry.size);
  stream_->SeekTo(start);
  if (entry.size && stream_->Read(stored.data(), entry.size) != entry.size) return false;
  // Bit 0 of the flags marks a packed entry, and other entries are handed out as stored.
  if (entry.flags & 1) return FileCache_DecompressEntry(stored, output);
  output = std::move(stored);
  return true;
}

bool FileCache::GetFile(u64 key1, u64 key2, std::vector<u8>& output) {
  std::lock_guard lock(mutex_);
  for (s32 i = 0; i < slotCount_; ++i) {
    const FileCacheEntry& e = table_[size_t(i)];
    if (e.key1 == key1 && e.key2 == key2) return ReadEntry(e, output);
  }
  output.clear();
  return false;
}

// Made for walking the slots from 0 to GetFileCount() - 1. Free slots and the table's own give
// false, which means skip and not stop.
bool FileCache::GetFileByIndex(s32 index, u64* key1, u64* key2, std::vector<u8>& output) {
  std::lock_guard lock(mutex_);
  output.clear();
  if (index < 0 || index >= slotCount_) return false;
  if (table_.empty()) {
    lib_bridge::log_formatted(0, "GetFileByIndex() fileTable is NULL");
    return false;
  }
  const FileCacheEntry& e = table_[size_t(index)];
  if (index == 0 || is_free(e) || is_table_key(e.key1, e.key2)) return false;
  // The keys are filled in before the data is read, so a caller learns which entry it was even
  // when the read fails.
  if (key1) *key1 = e.key1;
  if (key2) *key2 = e.key2;
  return ReadEntry(e, output);
}

bool FileCache::DeleteFile(u64 key1, u64 key2) {
  if (is_table_key(key1, key2) || (key1 == 0 && key2 == 0)) return false;
  std::lock_guard lock(mutex_);
  for (s32 i = 1; i < slotCount_; ++i) {
    FileCacheEntry& e = table_[size_t(i)];
    if (e.key1 == key1 && e.key2 == key2) {
      // Frees the range while the entry still holds it. The data bytes stay in the file until a
      // later addition is placed over them.
      RemoveRange(e);
      e.key1 = e.key2 = e.offset = 0;
      e.size = 0;
      WriteSlot(i);
      return true;
    }
  }
  return false;
}

s32 FileCache::GetFileCount() {
  std::lock_guard lock(mutex_);
  // Counts all slots, including free ones and the table's own, as the bound for GetFileByIndex.
  // GetValidFileCount gives the number of stored entries.
  return slotCount_;
}

s32 FileCache::GetValidFileCount() {
  std::lock_guard lock(mutex_);
  s32 count = 0;
  for (s32 i = 1; i < slotCount_; ++i)
    if (!is_free(table_[size_t(i)]) && !is_table_key(table_[size_t(i)].key1, table_[size_t(i)].key2)) ++count;
  return count;
}

void FileCache::AddFileAsync(u64 key1, u64 key2, const u8* data, s32 size) {
  if (size < 0) return;
  // The bytes are copied, so the caller may release its buffer at once. GetFile does not find the
  // entry until the writer thread has added it, and FileCache_FlushAsync waits for that.
  writer().Queue(this, key1, key2, std::vector<u8>(data, data + size));
}
