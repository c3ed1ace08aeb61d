// The pieces the cache records are built from: a big-endian byte writer, a bounds-checked
// reader, the register snapshot that translation and pipeline state depend on (zero-run coded,
// then zstd with the register dictionary) and zstd blobs of program code.
#pragma once
#include <array>
#include <vector>

#include "base/types.h"

class CacheStreamWriter {
 public:
  void Reserve(size_t bytes) { data_.reserve(bytes); }
  void WriteU8(u8 v) { data_.push_back(v); }
  void WriteU16(u16 v) { WriteBigEndian(v, 2); }
  void WriteU32(u32 v) { WriteBigEndian(v, 4); }
  void WriteU64(u64 v) { WriteBigEndian(v, 8); }
  void WriteBytes(const u8* bytes, size_t size) { data_.insert(data_.end(), bytes, bytes + size); }
  const std::vector<u8>& Data() const { return data_; }

 private:
  void WriteBigEndian(u64 v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) data_.push_back(u8(v >> (i * 8)));
  }
  std::vector<u8> data_;
};

// A read past the end sets the error flag, moves to the end and yields 0.
class CacheStreamReader {
 public:
  CacheStreamReader(const u8* data, u32 size) : data_(data), size_(size) {}
  u8 ReadU8() { return u8(ReadBigEndian(1)); }
  u16 ReadU16() { return u16(ReadBigEndian(2)); }
  u32 ReadU32() { return u32(ReadBigEndian(4)); }
  u64 ReadU64() { return ReadBigEndian(8); }
  // The next `size` bytes in place, or null (and the error flag) when fewer remain.
  const u8* Take(u32 size);
  u32 Remaining() const { return size_ - position_; }
  bool HasError() const { return error_ != 0; }
  bool IsAtEnd() const { return position_ == size_; }
  void SetError() {
    error_ = 1;
    position_ = size_;
  }

 private:
  u64 ReadBigEndian(int bytes);
  const u8* data_;
  u32 size_;
  u32 position_ = 0;
  u8 error_ = 0;
};

struct RegisterBlock {
  static constexpr u32 kRegisterCount = 1854;
  using Values = std::array<u32, kRegisterCount>;

  static void Gather(const u32* registerFile, Values& values);
  // The register file must be zero-filled and cover indexes 0 to 0xFFFF.
  static void Scatter(u32* registerFile, const Values& values);
  static void Write(const Values& values, CacheStreamWriter& writer);
  static bool Read(Values& values, CacheStreamReader& reader);

  static void EncodeZeroRuns(const u32* values, u32 count, CacheStreamWriter& writer);
  static bool DecodeZeroRuns(u32* values, u32 count, CacheStreamReader& reader);
};

void WriteCompressedBlob(const u8* bytes, u32 size, CacheStreamWriter& writer);
bool ReadCompressedBlob(CacheStreamReader& reader, std::vector<u8>& output);
