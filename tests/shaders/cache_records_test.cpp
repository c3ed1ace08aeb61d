/*
 * Checks the binary coding of cached records from three sides: the zero-run tokens of a register
 * block, the versioned and compressed records around register values and programs, and the byte
 * stream beneath both. Writers fill a CacheStreamWriter, and the resulting bytes go to a
 * CacheStreamReader, either untouched for round trips or altered for refusals. Multi-byte numbers
 * are big-endian throughout, which is why the tests can patch header fields by byte position.
 * Random inputs come from generators with fixed seeds, so a failure repeats on the next run.
 */
#include "shaders/cache_records.h"

#include <gtest/gtest.h>

#include <zstd.h>

#include <random>

namespace {
using Bytes = std::vector<u8>;

Bytes encode(const std::vector<u32>& values) {
  CacheStreamWriter w;
  RegisterBlock::EncodeZeroRuns(values.data(), u32(values.size()), w);
  return w.Data();
}

TEST(RegisterBlock, AllZeroIsFourteenFullRunsAndOneShort) {
  Bytes coded = encode(std::vector<u32>(1854, 0));
  // A zero-run token is 0x80 plus a length of at most 127. Fourteen full runs cover 1778 of the
  // 1854 values, and the remaining 76 (0x4C) give 0xCC.
  Bytes expected(14, 0xFF);
  expected.push_back(0xCC);
  EXPECT_EQ(coded, expected);
}

TEST(RegisterBlock, LiteralRunsSplitAt127) {
  struct Case {
    u32 run;
    Bytes tokens;  // the token bytes in order, literal values left out
  };
  const Case cases[] = {{126, {126}}, {127, {127}}, {128, {127, 1}}, {1, {1}}};
  for (const Case& c : cases) {
    std::vector<u32> values(c.run, 0xAABBCCDD);
    // The closing zero ends the literal run and must appear as one 0x81 token after the literal
    // tokens.
    values.push_back(0);
    Bytes coded = encode(values);
    Bytes tokens;
    size_t at = 0;
    while (at < coded.size()) {
      u8 t = coded[at++];
      tokens.push_back(t);
      // A token with the high bit clear is followed by that many four-byte values, which are
      // skipped here. A zero run has no payload, so the next byte is already a token.
      if (!(t & 0x80)) at += size_t(t) * 4;
    }
    Bytes expected = c.tokens;
    expected.push_back(0x81);
    EXPECT_EQ(tokens, expected) << c.run;
    EXPECT_EQ(coded[1], 0xAA);  // big-endian values
  }
}

TEST(RegisterBlock, ZeroRunsRoundTrip) {
  std::mt19937 rng(4);
  for (int n = 0; n < 200; ++n) {
    std::vector<u32> values(rng() % 600 + 1);
    // About a third of the values are random and the rest zero, so literal and zero runs alternate
    // at irregular lengths.
    for (auto& v : values) v = rng() % 3 == 0 ? rng() : 0;
    Bytes coded = encode(values);
    // The nonzero fill shows that the decoder stores the zeros of a run instead of assuming a
    // cleared target.
    std::vector<u32> back(values.size(), 0x5555);
    CacheStreamReader r(coded.data(), u32(coded.size()));
    ASSERT_TRUE(RegisterBlock::DecodeZeroRuns(back.data(), u32(back.size()), r));
    EXPECT_EQ(back, values);
  }
}

TEST(RegisterBlock, DecodeRefusesBadTokens) {
  struct Case {
    const char* name;
    Bytes coded;
    u32 count;
  };
  // The tokens have to fill exactly `count` values and use up the input. For example, 0x85 asks
  // for five zeros where four fit, while a lone 0x81 supplies one value where two are wanted.
  const Case cases[] = {
      {"count zero", {0x00}, 4},
      {"zero run of zero", {0x80}, 4},
      {"past the total", {0x85}, 4},
      {"literal past the total", {0x05, 0, 0, 0, 1}, 4},
      {"literal cut short", {0x01, 0, 0}, 1},
      {"trailing bytes", {0x81, 0x81}, 1},
      {"ends early", {0x81}, 2},
  };
  for (const Case& c : cases) {
    std::vector<u32> out(c.count);
    CacheStreamReader r(c.coded.data(), u32(c.coded.size()));
    EXPECT_FALSE(RegisterBlock::DecodeZeroRuns(out.data(), c.count, r)) << c.name;
  }
}

TEST(RegisterBlock, GatherScatterTakesExactlyTheListedRegisters) {
  std::vector<u32> file(0x10000, 0);
  // Setting the low bit keeps each value nonzero, so a zero in `back` can only mean a register
  // that was not scattered.
  for (u32 i = 0; i < file.size(); ++i) file[i] = i * 2654435761u | 1;
  RegisterBlock::Values values;
  RegisterBlock::Gather(file.data(), values);
  EXPECT_EQ(values[0], file[0x2232]);
  EXPECT_EQ(values[1], file[0x2233]);
  // The ranges are packed without their gaps: 0x2234 is not stored, so index 2 already belongs to
  // 0x2235.
  EXPECT_EQ(values[2], file[0x2235]);
  EXPECT_EQ(values[1853], file[0xF880 + 95]);
  std::vector<u32> back(0x10000, 0);
  RegisterBlock::Scatter(back.data(), values);
  u32 copied = 0;
  for (u32 i = 0; i < back.size(); ++i) {
    if (back[i] == 0) continue;
    EXPECT_EQ(back[i], file[i]) << std::hex << i;
    ++copied;
  }
  // Matching values alone would not reveal a register that was left out; the count does.
  EXPECT_EQ(copied, 1854u);
  // Neighbours of ranges stay untouched.
  EXPECT_EQ(back[0x2234], 0u);
  EXPECT_EQ(back[0xA290 + 1], 0u);
  EXPECT_EQ(back[0xE380 + 112], 0u);
}

TEST(RegisterBlock, StoredBlockRoundTripsAndIsDeterministic) {
  std::mt19937 rng(7);
  RegisterBlock::Values values{};
  for (auto& v : values) v = rng() % 4 == 0 ? rng() % 1000 : 0;
  CacheStreamWriter a, b;
  RegisterBlock::Write(values, a);
  RegisterBlock::Write(values, b);
  EXPECT_EQ(a.Data(), b.Data());
  EXPECT_EQ(a.Data()[0], 1);
  // The record is a version byte, a 16-bit length and the compressed frame, so the length plus 3
  // header bytes equals the whole size.
  EXPECT_EQ(size_t((a.Data()[1] << 8) | a.Data()[2]) + 3, a.Data().size());
  RegisterBlock::Values back{};
  CacheStreamReader r(a.Data().data(), u32(a.Data().size()));
  ASSERT_TRUE(RegisterBlock::Read(back, r));
  EXPECT_TRUE(r.IsAtEnd());
  EXPECT_EQ(back, values);
}

TEST(RegisterBlock, ReadRefusesDamage) {
  RegisterBlock::Values values{};
  values[5] = 77;
  CacheStreamWriter w;
  RegisterBlock::Write(values, w);
  const Bytes good = w.Data();
  struct Case {
    const char* name;
    void (*damage)(Bytes&);
  };
  // Byte 0 is the version and bytes 1 and 2 the length. Writing 0x20, 0x00 there gives 8192, the
  // first length above the limit.
  const Case cases[] = {
      {"version", [](Bytes& b) { b[0] = 2; }},
      {"length above 8191", [](Bytes& b) { b[1] = 0x20, b[2] = 0x00; }},
      {"length past the record", [](Bytes& b) { b[2] += 1; }},
      {"frame cut", [](Bytes& b) { b.pop_back(); }},
      {"frame damaged", [](Bytes& b) { b[b.size() / 2 + 2] ^= 0x5A; }},
      {"empty", [](Bytes& b) { b.clear(); }},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.damage(b);
    RegisterBlock::Values back{};
    CacheStreamReader r(b.data(), u32(b.size()));
    // Damage counts as caught when Read fails or when it leaves bytes over, so a record passes
    // only if it is decoded and fully consumed.
    EXPECT_FALSE(RegisterBlock::Read(back, r) && r.IsAtEnd()) << c.name;
  }
}

// Frames without a dictionary decode with any: they carry coded bytes the writer never makes.
TEST(RegisterBlock, FramesThatDecodeWrongAreRefused) {
  auto stored = [](const Bytes& coded) {
    Bytes frame(ZSTD_compressBound(coded.size()));
    // The buffer is first sized for the worst case, then cut to what the compressor really
    // produced, because the length field is taken from it.
    frame.resize(ZSTD_compress(frame.data(), frame.size(), coded.data(), coded.size(), 3));
    CacheStreamWriter w;
    w.WriteU8(1);
    w.WriteU16(u16(frame.size()));
    w.WriteBytes(frame.data(), frame.size());
    return w.Data();
  };
  Bytes coded(14, 0xFF);
  coded.push_back(0xCC);
  // The 9000 equal bytes shrink to a tiny frame, so the length field stays within its limit and
  // the refusal must come from the decoded content.
  Bytes valid = stored(coded), tooLong = stored(Bytes(9000, 0x81));
  coded.push_back(0x81);  // one token more than the 1854 values need
  Bytes trailing = stored(coded);
  RegisterBlock::Values out{};
  // The intact record is the control: it shows that a frame built by hand is acceptable, so the
  // two refusals below are due to their tokens.
  CacheStreamReader ok(valid.data(), u32(valid.size()));
  EXPECT_TRUE(RegisterBlock::Read(out, ok));
  for (const Bytes* b : {&tooLong, &trailing}) {
    CacheStreamReader r(b->data(), u32(b->size()));
    EXPECT_FALSE(RegisterBlock::Read(out, r));
  }
}

TEST(CompressedBlob, RoundTrip) {
  std::mt19937 rng(2);
  // 70000 does not fit in 16 bits, so the round trip also covers sizes that need the wider field.
  for (u32 size : {1u, 4u, 1000u, 70000u}) {
    Bytes program(size);
    for (auto& x : program) x = u8(rng() % 16);
    CacheStreamWriter w;
    WriteCompressedBlob(program.data(), size, w);
    // The marker behind the blob shows that reading stops exactly at the blob's end, as a
    // following field in a record would require.
    w.WriteU8(0xEE);
    CacheStreamReader r(w.Data().data(), u32(w.Data().size()));
    Bytes back;
    ASSERT_TRUE(ReadCompressedBlob(r, back)) << size;
    EXPECT_EQ(back, program);
    EXPECT_EQ(r.ReadU8(), 0xEE);
    EXPECT_TRUE(r.IsAtEnd());
  }
}

TEST(CompressedBlob, ReadRefusesDamage) {
  Bytes program(500, 3);
  CacheStreamWriter w;
  WriteCompressedBlob(program.data(), 500, w);
  const Bytes good = w.Data();
  struct Case {
    const char* name;
    void (*damage)(Bytes&);
    bool errorFlag;
  };
  // The uncompressed size sits in bytes 1 to 4, and 500 is 0x1F4. Flipping the lowest bit of byte
  // 4 announces 501, and 0x08 in byte 1 announces over 134 million. `errorFlag` marks the cases
  // where the reader itself runs out of bytes; for the others its flag is not checked.
  const Case cases[] = {
      {"version", [](Bytes& b) { b[0] = 0; }, false},
      {"uncompressed size zero", [](Bytes& b) { b[1] = b[2] = b[3] = b[4] = 0; }, false},
      {"uncompressed size huge", [](Bytes& b) { b[1] = 0x08; }, false},
      {"uncompressed size wrong", [](Bytes& b) { b[4] ^= 1; }, false},
      {"compressed size past the record", [](Bytes& b) { b[7] = 0x10; }, true},
      {"frame damaged", [](Bytes& b) { b[b.size() - 2] ^= 0xFF; }, false},
      {"header cut", [](Bytes& b) { b.resize(6); }, true},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.damage(b);
    CacheStreamReader r(b.data(), u32(b.size()));
    Bytes out;
    EXPECT_FALSE(ReadCompressedBlob(r, out)) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
    if (c.errorFlag) { EXPECT_TRUE(r.HasError()) << c.name; }
  }
  // A blob of size 0 is written but refused when read.
  CacheStreamWriter empty;
  WriteCompressedBlob(nullptr, 0, empty);
  CacheStreamReader r(empty.Data().data(), u32(empty.Data().size()));
  Bytes out;
  EXPECT_FALSE(ReadCompressedBlob(r, out));
}

TEST(CacheStream, ReadsPastTheEndYieldZeroAndFlag) {
  CacheStreamWriter w;
  w.WriteU16(0x1234);
  w.WriteU64(0x0102030405060708ull);
  EXPECT_EQ(w.Data(), (Bytes{0x12, 0x34, 1, 2, 3, 4, 5, 6, 7, 8}));
  CacheStreamReader r(w.Data().data(), u32(w.Data().size()));
  EXPECT_EQ(r.ReadU16(), 0x1234);
  EXPECT_EQ(r.ReadU32(), 0x01020304u);
  EXPECT_FALSE(r.HasError());
  // Four bytes are left for an eight-byte read. It yields 0 rather than a partial value, and the
  // reader ends up at the end, so later reads give 0 too.
  EXPECT_EQ(r.ReadU64(), 0u);
  EXPECT_TRUE(r.HasError());
  EXPECT_TRUE(r.IsAtEnd());
  EXPECT_EQ(r.ReadU8(), 0);
}
}  // namespace
