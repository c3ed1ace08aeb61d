/*
 * Packs register snapshots and program code into cache records and unpacks them again. Gather
 * copies the listed registers into a dense array, which Write zero-run codes and compresses; Read
 * and Scatter go the other way. Program bytes take the blob functions with a dictionary of their
 * own. Writers assert on failure, while readers return false on damaged data. The dictionaries are
 * built during static initialisation, so initialisers in other source files must not rely on them.
 */
#include "shaders/cache_records.h"

#include <zstd.h>

#include "host/lib_support.h"
#include "shaders/cache_dictionaries.h"

namespace {
// The position in the table decides the slot in the snapshot: 0x2232 and 0x2233 take slots 0 and
// 1, 0x2235 takes slot 2 and 0x223A slot 3. Reordering ranges therefore changes the stored layout
// even when the same registers are covered.
struct RegisterRange {
  u32 first;
  u32 count;
};
// Changing this list changes every stored record.
constexpr RegisterRange RegisterRangeTable[] = {
    {0x2232, 2},   {0x2235, 1},   {0x223A, 1},   {0x2256, 1},   {0x22C8, 1},   {0x2300, 6},   {0x2310, 12},
    {0x2363, 1},   {0x2404, 2},   {0x2542, 1},   {0x25C5, 1},   {0x260C, 1},   {0x2900, 72},  {0x2980, 72},
    {0x2A00, 72},  {0xA000, 2},   {0xA003, 3},   {0xA00A, 4},   {0xA010, 56},  {0xA050, 52},  {0xA08C, 1},
    {0xA08E, 4},   {0xA094, 64},  {0xA0D5, 1},   {0xA0E0, 32},  {0xA100, 9},   {0xA10C, 3},   {0xA10F, 96},
    {0xA185, 10},  {0xA191, 39},  {0xA1E0, 9},   {0xA200, 1},   {0xA202, 7},   {0xA210, 41},  {0xA250, 52},
    {0xA284, 12},  {0xA290, 1},   {0xA292, 2},   {0xA29B, 1},   {0xA2A1, 1},   {0xA2A5, 1},   {0xA2A8, 2},
    {0xA2AC, 3},   {0xA2B4, 3},   {0xA2B8, 3},   {0xA2BC, 3},   {0xA2C0, 3},   {0xA2C8, 1},   {0xA2CA, 1},
    {0xA2CC, 1},   {0xA2CE, 1},   {0xA300, 9},   {0xA30C, 1},   {0xA312, 1},   {0xA316, 2},   {0xA343, 2},
    {0xA349, 3},   {0xA34C, 2},   {0xA351, 1},   {0xA37E, 6},   {0xE000, 112}, {0xE380, 112}, {0xE460, 112},
    {0xE7E0, 112}, {0xE8B9, 7},   {0xE8C0, 112}, {0xE930, 112}, {0xECB0, 112}, {0xED89, 7},   {0xF000, 54},
    {0xF036, 54},  {0xF06C, 54},  {0xF880, 96},
};
static_assert(std::size(RegisterRangeTable) == 73);

constexpr size_t kDictionarySize = 112640;
// Bounds both the zero-run coded data and its compressed frame. The longest coding has no zeros:
// 1854 values of 4 bytes plus 15 run tokens, 7431 bytes, which leaves room for zstd's overhead.
constexpr u32 kRegisterFrameLimit = 8192;
constexpr u32 kMaxBlobSize = 0x7FFFFFF;

// Unpacks one embedded dictionary and prepares it for both directions. The compression level is
// fixed in the compress side here, so the callers pass none. The zstd objects are not freed and
// live as long as the process.
struct Dictionary {
  std::vector<u8> bytes;
  ZSTD_CDict* compress = nullptr;
  ZSTD_DDict* decompress = nullptr;

  Dictionary(const u8* frame, size_t frameSize, int level) : bytes(kDictionarySize) {
    size_t got = ZSTD_decompress(bytes.data(), bytes.size(), frame, frameSize);
    lib_assert(!ZSTD_isError(got) && got == kDictionarySize);
    compress = ZSTD_createCDict(bytes.data(), bytes.size(), level);
    decompress = ZSTD_createDDict(bytes.data(), bytes.size());
    lib_assert(compress && decompress);
  }
};

// Built once during static initialisation and only read afterwards.
const Dictionary RegisterDictionary(kRegisterDictionaryFrame, kRegisterDictionaryFrameSize, 9);
const Dictionary ProgramDictionary(kProgramDictionaryFrame, kProgramDictionaryFrameSize, 6);

template <typename Visit>
void walk_ranges(Visit visit) {
  u32 produced = 0;
  for (const RegisterRange& range : RegisterRangeTable)
    for (u32 i = 0; i < range.count; ++i) visit(range.first + i, produced++);
  // Catches a table whose counts no longer add up to the snapshot size; kRegisterCount must change
  // along with the ranges.
  lib_assert(produced == RegisterBlock::kRegisterCount);
}
}  // namespace

const u8* CacheStreamReader::Take(u32 size) {
  // Comparing with the remaining bytes avoids the wrap that position_ + size could have; position_
  // never exceeds size_. After one error all later reads fail too, so callers can read several
  // fields and check once.
  if (error_ || size > size_ - position_) {
    SetError();
    return nullptr;
  }
  const u8* p = data_ + position_;
  position_ += size;
  return p;
}

u64 CacheStreamReader::ReadBigEndian(int bytes) {
  const u8* p = Take(u32(bytes));
  if (!p) return 0;
  u64 v = 0;
  // The first byte is the most significant: 12 34 in hex gives 0x1234.
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

void RegisterBlock::Gather(const u32* registerFile, Values& values) {
  walk_ranges([&](u32 reg, u32 slot) { values[slot] = registerFile[reg]; });
}

void RegisterBlock::Scatter(u32* registerFile, const Values& values) {
  walk_ranges([&](u32 reg, u32 slot) { registerFile[reg] = values[slot]; });
}

// Writes runs of up to 127 values behind a one-byte token: with the high bit set it stands for
// that many zeros, otherwise that many big-endian words follow. The values 5, 0, 0, 7 become 01
// 00000005 82 01 00000007.
void RegisterBlock::EncodeZeroRuns(const u32* values, u32 count, CacheStreamWriter& writer) {
  u32 zeros = 0;
  u32 i = 0;
  while (i < count) {
    if (values[i] == 0) {
      // The length has seven bits, so a full run is flushed at once: 200 zeros give 0xFF and then
      // 0xC9 for the remaining 73.
      if (++zeros == 127) {
        writer.WriteU8(0xFF);
        zeros = 0;
      }
      ++i;
      continue;
    }
    if (zeros > 0) {
      writer.WriteU8(u8(zeros | 0x80));
      zeros = 0;
    }
    // Capping the run at 127 keeps the high bit clear, so its token can't be taken for zeros.
    u32 limit = std::min(count, i + 127);
    u32 end = i + 1;
    while (end < limit && values[end] != 0) ++end;
    writer.WriteU8(u8(end - i));
    for (; i < end; ++i) writer.WriteU32(values[i]);
  }
  if (zeros > 0) writer.WriteU8(u8(zeros | 0x80));
}

bool RegisterBlock::DecodeZeroRuns(u32* values, u32 count, CacheStreamReader& reader) {
  u32 produced = 0;
  while (produced < count) {
    u8 token = reader.ReadU8();
    u32 run = token & 0x7F;
    // A zero length is never written, and it is also what a read past the end yields, so this ends
    // the loop on truncated data. The second test keeps a run from writing beyond values.
    if (run == 0 || run > count - produced) return false;
    if (token & 0x80) {
      for (u32 k = 0; k < run; ++k) values[produced++] = 0;
    } else {
      for (u32 k = 0; k < run; ++k) values[produced++] = reader.ReadU32();
    }
  }
  // Words missing inside a run read as 0, so the error flag has to be checked here. Leftover bytes
  // are refused as well.
  return !reader.HasError() && reader.IsAtEnd();
}

void RegisterBlock::Write(const Values& values, CacheStreamWriter& writer) {
  CacheStreamWriter coded;
  coded.Reserve(4096);
  EncodeZeroRuns(values.data(), kRegisterCount, coded);
  std::vector<u8> frame(kRegisterFrameLimit);
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  size_t size = ZSTD_compress_usingCDict(ctx, frame.data(), frame.size(), coded.Data().data(), coded.Data().size(),
                                         RegisterDictionary.compress);
  ZSTD_freeCCtx(ctx);
  lib_assert(!ZSTD_isError(size) && size <= 0xFFFF);
  // The record is a byte 1, a 16-bit frame length and the frame; Read expects exactly this order.
  writer.WriteU8(1);
  writer.WriteU16(u16(size));
  writer.WriteBytes(frame.data(), size);
}

bool RegisterBlock::Read(Values& values, CacheStreamReader& reader) {
  if (reader.ReadU8() != 1) return false;
  u16 length = reader.ReadU16();
  if (reader.HasError() || length >= kRegisterFrameLimit) return false;
  const u8* frame = reader.Take(length);
  if (!frame) return false;
  std::vector<u8> coded(kRegisterFrameLimit);
  ZSTD_DCtx* ctx = ZSTD_createDCtx();
  size_t size = ZSTD_decompress_usingDDict(ctx, coded.data(), coded.size(), frame, length,
                                           RegisterDictionary.decompress);
  ZSTD_freeDCtx(ctx);
  if (ZSTD_isError(size) || size < 1 || size > kRegisterFrameLimit) return false;
  CacheStreamReader codedReader(coded.data(), u32(size));
  // A failure here can leave values partly overwritten, so callers must not use them after false.
  return DecodeZeroRuns(values.data(), kRegisterCount, codedReader);
}

// Stores a byte 1, the plain size, the packed size and the frame. The reader accepts sizes from 1
// to kMaxBlobSize, so an empty or larger blob can't be read back.
void WriteCompressedBlob(const u8* bytes, u32 size, CacheStreamWriter& writer) {
  std::vector<u8> frame(ZSTD_compressBound(size));
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  size_t packed =
      ZSTD_compress_usingCDict(ctx, frame.data(), frame.size(), bytes, size, ProgramDictionary.compress);
  ZSTD_freeCCtx(ctx);
  lib_assert(!ZSTD_isError(packed));
  writer.WriteU8(1);
  writer.WriteU32(size);
  writer.WriteU32(u32(packed));
  writer.WriteBytes(frame.data(), packed);
}

bool ReadCompressedBlob(CacheStreamReader& reader, std::vector<u8>& output) {
  output.clear();
  if (reader.ReadU8() != 1) return false;
  u32 size = reader.ReadU32();
  u32 packed = reader.ReadU32();
  if (reader.HasError() || size < 1 || size > kMaxBlobSize || packed < 1 || packed > kMaxBlobSize) return false;
  // Checked before the output is sized, so a damaged size allocates nothing.
  if (packed > reader.Remaining()) {
    reader.SetError();
    return false;
  }
  const u8* frame = reader.Take(packed);
  // zstd frames carry their content size; one that disagrees is refused before allocating.
  unsigned long long content = ZSTD_getFrameContentSize(frame, packed);
  // zstd reports an unknown size or an error as values near the top of 64 bits, which no 32-bit
  // size equals, so those frames are refused here too.
  if (content != size) return false;
  output.resize(size);
  ZSTD_DCtx* ctx = ZSTD_createDCtx();
  size_t got = ZSTD_decompress_usingDDict(ctx, output.data(), output.size(), frame, packed,
                                          ProgramDictionary.decompress);
  ZSTD_freeDCtx(ctx);
  if (ZSTD_isError(got) || got != size) {
    // Clearing keeps the rule that output is empty whenever false is returned.
    output.clear();
    return false;
  }
  return true;
}
