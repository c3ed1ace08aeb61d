// Yaz0 and SARC as this subsystem reads and writes them, checked against the format's
// fixed encodings and against the randomizer's independent codecs.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <thread>

#include "filetypes/sarc.h"
#include "filetypes/yaz0.h"
#include "mods/sarc.h"
#include "mods/yaz0.h"

namespace {
using namespace ks::mods;
using Bytes = std::vector<u8>;

// Archive-like bytes: names, small numbers, float runs and zero stretches.
Bytes archive_like(size_t size, u32 seed) {
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < size) {
    switch (rng() % 4) {
      case 0: {
        std::string name = "Member_" + std::to_string(rng() % 40) + ".bin";
        b.insert(b.end(), name.begin(), name.end());
        b.resize(b.size() + 16 - name.size() % 16, 0);
        break;
      }
      case 1:
        for (int i = 0; i < 64; ++i) b.push_back(static_cast<u8>(rng() % 3));
        break;
      case 2:
        for (int i = 0; i < 32; ++i) b.push_back(static_cast<u8>(rng()));
        break;
      default: b.resize(b.size() + rng() % 600, 0);
    }
  }
  b.resize(size);
  return b;
}

Bytes oracle_decode(const Bytes& in) {
  std::vector<uint8_t> out;
  EXPECT_EQ(yaz0DecodeBuffer(in.data(), in.size(), out), YAZ0Error::NONE);
  return out;
}

TEST(Yaz0Mods, RoundTripsFromEmptyToFourMegabytes) {
  for (size_t size : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(17), size_t(4096), size_t(65537),
                      size_t(4) << 20}) {
    const Bytes in = archive_like(size, static_cast<u32>(size));
    const Bytes packed = yaz0_compress(in);
    EXPECT_EQ(yaz0_decompress(packed), in) << size;
    EXPECT_EQ(oracle_decode(packed), in) << "oracle, " << size;
  }
}

TEST(Yaz0Mods, DecodesTheOracleEncoder) {
  const Bytes in = archive_like(300000, 7);
  std::vector<uint8_t> packed(yaz0WorstCase(in.size()));
  auto work = std::make_unique<Yaz0Work>();
  packed.resize(yaz0EncodeBuffer(packed.data(), in.data(), static_cast<uint32_t>(in.size()), *work));
  EXPECT_EQ(yaz0_decompress(packed), in);
}

TEST(Yaz0Mods, FixedEncodings) {
  const Bytes header_only = {'Y', 'a', 'z', '0', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(yaz0_compress({}), header_only);
  Bytes one = header_only;
  one[7] = 1;
  one.push_back(0x80);
  one.push_back(0x42);
  EXPECT_EQ(yaz0_compress(Bytes{0x42}), one);
  // 274 equal bytes: one literal, then distance 1 and length 273 in three bytes.
  Bytes run = yaz0_compress(Bytes(274, 0xAA));
  const Bytes tail(run.begin() + 16, run.end());
  EXPECT_EQ(tail, (Bytes{0x80, 0xAA, 0x00, 0x00, 0xFF}));
}

u64 fnv1a(const Bytes& b) {
  u64 h = 1469598103934665603ull;
  for (u8 c : b) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The encoder keeps its tables between calls: each output must be what it always was, in
// any order of calls and on any thread.
TEST(Yaz0Mods, OutputBytesAreFixedWhateverCameBefore) {
  struct Case {
    size_t size;
    u32 seed;
    size_t packed_size;
    u64 hash;
  };
  const Case cases[] = {{size_t(1) << 20, 5, 175961, 0xdca7866f165885caull},
                        {100000, 6, 17264, 0x60959a203165cb6eull},
                        {size_t(3) << 20, 8, 528515, 0x563ece0aee6c0f36ull}};
  Bytes after_others;
  for (const Case& c : cases) {
    const Bytes packed = yaz0_compress(archive_like(c.size, c.seed));
    EXPECT_EQ(packed.size(), c.packed_size) << c.size;
    EXPECT_EQ(fnv1a(packed), c.hash) << c.size;
    if (c.seed == 6) after_others = packed;
  }
  Bytes fresh;
  std::thread([&fresh] { fresh = yaz0_compress(archive_like(100000, 6)); }).join();
  EXPECT_EQ(fresh, after_others);
}

// Archives are rebuilt on threads that live as long as the game: such a thread keeps room
// for an archive up to the bound, and a larger input's room goes with its call. The outputs
// of the larger inputs are the bytes the encoder gave before it bounded its room.
TEST(Yaz0Mods, AThreadThatLivesOnKeepsRoomOnlyUpToTheBound) {
  auto worst = [](size_t n) { return 16 + n + (n + 7) / 8; };
  // 14,913,066 bytes need exactly the bound; one more byte needs more.
  ASSERT_EQ(worst(14913066), kYaz0KeptRoom);
  struct Case {
    size_t size;
    u32 seed;
    size_t kept_after;  // the thread's room after the call
    u64 hash;           // of the output; 0: only its round trip is checked
  };
  const Case cases[] = {{100000, 6, worst(100000), 0x60959a203165cb6eull},
                        {size_t(9) << 20, 3, worst(size_t(9) << 20), 0},
                        {14913067, 10, worst(size_t(9) << 20), 0x684fcf88181ae3beull},
                        {14913066, 11, kYaz0KeptRoom, 0x7a28601dddc19e05ull},
                        {size_t(64) << 20, 9, kYaz0KeptRoom, 0x9fad1aafa0586f39ull},
                        {100000, 6, kYaz0KeptRoom, 0x60959a203165cb6eull}};
  std::thread([&cases] {
    EXPECT_EQ(yaz0_kept_room(), 0u) << "a new thread keeps nothing";
    for (const Case& c : cases) {
      const Bytes in = archive_like(c.size, c.seed);
      const Bytes packed = yaz0_compress(in);
      EXPECT_EQ(yaz0_kept_room(), c.kept_after) << c.size;
      EXPECT_LE(yaz0_kept_room(), kYaz0KeptRoom) << c.size;
      if (c.hash != 0) EXPECT_EQ(fnv1a(packed), c.hash) << c.size;
      EXPECT_EQ(yaz0_decompress(packed), in) << c.size;
    }
  }).join();
}

TEST(Yaz0Mods, NearerOfTwoEqualMatchesWins) {
  // "ABCDE" at 0, filler, "ABCDE" again 5 before the probe: both match 5 bytes.
  Bytes in;
  const Bytes word = {'A', 'B', 'C', 'D', 'E'};
  in.insert(in.end(), word.begin(), word.end());
  std::mt19937 rng(3);
  while (in.size() < 500) in.push_back(static_cast<u8>('a' + rng() % 26));
  in.insert(in.end(), word.begin(), word.end());
  in.insert(in.end(), word.begin(), word.end());
  in.push_back('#');
  const Bytes packed = yaz0_compress(in);
  ASSERT_EQ(yaz0_decompress(packed), in);
  // The last group holds the back-reference for the second copy: length 5, distance 5.
  bool found = false;
  for (size_t i = 16; i + 1 < packed.size(); ++i)
    if (packed[i] == ((5 - 2) << 4) && packed[i + 1] == 4) found = true;
  EXPECT_TRUE(found);
}

TEST(Yaz0Mods, DamagedStreams) {
  const Bytes short_magic = {'Y', 'a', 'z', '0', 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(yaz0_decompress(short_magic), short_magic);  // 15 bytes is not Yaz0
  const Bytes other = {1, 2, 3};
  EXPECT_EQ(yaz0_decompress(other), other);
  // Two literals, then a reference 3 back: stops at the reference.
  Bytes before_start = {'Y', 'a', 'z', '0', 0, 0, 0, 20, 9, 9, 9, 9, 9, 9, 9, 9, 0xC0, 'x', 'y', 0x10, 0x02};
  EXPECT_EQ(yaz0_decompress(before_start), (Bytes{'x', 'y'}));
  // A 16-byte file announcing 4 GiB decodes to nothing and reserves little.
  Bytes huge = {'Y', 'a', 'z', '0', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(yaz0_decompress(huge).empty());
  // A missing third byte reads as length 18 and the stream ends there.
  Bytes third_missing = {'Y', 'a', 'z', '0', 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 'z', 0x00, 0x00};
  EXPECT_EQ(yaz0_decompress(third_missing), Bytes(19, 'z'));
  // Random damage never reads outside the input.
  const Bytes good = yaz0_compress(archive_like(20000, 9));
  std::mt19937 rng(11);
  for (int i = 0; i < 200; ++i) {
    Bytes bad = good;
    bad.resize(16 + rng() % (bad.size() - 16));
    for (int k = 0; k < 8; ++k) bad[16 + rng() % (bad.size() - 16 + 1 > 1 ? bad.size() - 16 : 1)] ^= 0x5A;
    EXPECT_LE(yaz0_decompress(bad).size(), size_t(20000 + 272));
  }
}

SarcArchive sample_archive(bool big) {
  SarcArchive a;
  a.big_endian = big;
  a.members.push_back({"Stage.bin", Bytes{1, 2, 3, 4, 5}, 4});
  a.members.push_back({"dir/model.dat", Bytes(100, 7), 128});
  a.members.push_back({"Model.dat", Bytes{9}, 8192});
  a.members.push_back({"model.dat", Bytes{8}, 4});
  return a;
}

std::map<std::string, Bytes> by_name(const SarcArchive& a) {
  std::map<std::string, Bytes> m;
  for (const SarcMember& s : a.members) m[s.name] = s.data;
  return m;
}

TEST(SarcMods, RoundTripBothByteOrders) {
  for (bool big : {true, false}) {
    const SarcArchive a = sample_archive(big);
    const Bytes bytes = write_sarc(a).value();
    EXPECT_EQ(bytes[6], big ? 0xFE : 0xFF);
    EXPECT_EQ(bytes[7], big ? 0xFF : 0xFE);
    SarcArchive b;
    ASSERT_TRUE(read_sarc(bytes, b));
    EXPECT_EQ(b.big_endian, big);
    EXPECT_EQ(b.hash_key, 101u);
    EXPECT_EQ(by_name(b), by_name(a));
    for (const SarcMember& m : b.members)
      for (const SarcMember& o : a.members)
        if (o.name == m.name) EXPECT_GE(m.alignment, o.alignment) << m.name;
    if (big) {
      // The randomizer's reader agrees.
      std::stringstream ss(std::string(bytes.begin(), bytes.end()));
      FileTypes::SARCFile oracle;
      ASSERT_EQ(oracle.load(ss), SARCError::NONE);
      for (const SarcMember& m : a.members) {
        const std::string* f = oracle.getFile(m.name);
        ASSERT_TRUE(f) << m.name;
        EXPECT_EQ(Bytes(f->begin(), f->end()), m.data);
      }
    }
  }
}

TEST(SarcMods, EmptyArchiveIsFortyBytes) {
  const Bytes bytes = write_sarc(SarcArchive{}).value();
  ASSERT_EQ(bytes.size(), 40u);
  EXPECT_EQ(read_be32(bytes.data() + 12), 40u);
  EXPECT_EQ(read_be16(bytes.data() + 26), 0u);
}

TEST(SarcMods, NewMemberAt8192RaisesTheDataOffset) {
  SarcArchive a;
  a.members.push_back({"a", Bytes{1}, 4});
  a.members.push_back({"b", Bytes{2}, 8192});
  const Bytes bytes = write_sarc(a).value();
  EXPECT_EQ(read_be32(bytes.data() + 12) % 8192, 0u);
}

TEST(SarcMods, NameHashTakesSignedBytes) {
  EXPECT_EQ(sarc_name_hash("\xE9", 101), static_cast<u32>(-23));
  EXPECT_EQ(sarc_name_hash("ab", 101), u32('a') * 101 + 'b');
  EXPECT_EQ(sarc_name_hash("x\xE9y", 101), sarcNameHash("x\xE9y", 101));
}

TEST(SarcMods, ReadsTheOracleWriter) {
  FileTypes::SARCFile oracle;
  oracle.initEmpty();
  oracle.files["one.bin"] = std::string("\x01\x02\x03", 3);
  oracle.files["two/three.dat"] = std::string(70, 'q');
  std::stringstream out;
  ASSERT_EQ(oracle.write(out), SARCError::NONE);
  const std::string s = out.str();
  SarcArchive a;
  ASSERT_TRUE(read_sarc(Bytes(s.begin(), s.end()), a));
  auto m = by_name(a);
  EXPECT_EQ(m["one.bin"], (Bytes{1, 2, 3}));
  EXPECT_EQ(m["two/three.dat"], Bytes(70, 'q'));
}

TEST(SarcMods, DamagedNodesAreDroppedAndOffsetsDoNotWrap) {
  SarcArchive a;
  a.members.push_back({"keep", Bytes{1, 2}, 4});
  a.members.push_back({"lose", Bytes{3, 4}, 4});
  Bytes bytes = write_sarc(a).value();
  // Find the node of "lose" and give it an end that wraps D + end in 32 bits.
  for (int i = 0; i < 2; ++i) {
    u8* node = bytes.data() + 32 + 16 * i;
    if (read_be32(node) == sarc_name_hash("lose", 101)) write_be32(node + 12, 0xFFFFFFF0u);
  }
  SarcArchive b;
  ASSERT_TRUE(read_sarc(bytes, b));
  ASSERT_EQ(b.members.size(), 1u);
  EXPECT_EQ(b.members[0].name, "keep");
  // Truncated headers fail.
  EXPECT_FALSE(read_sarc(Bytes(bytes.begin(), bytes.begin() + 30), b));
  EXPECT_FALSE(read_sarc(Bytes{'S', 'A', 'R', 'C'}, b));
}

TEST(SarcMods, OversizedNameTableIsRefused) {
  SarcArchive a;
  for (int i = 0; i < 300; ++i) a.members.push_back({std::string(1000, 'a') + std::to_string(i), Bytes{}, 4});
  EXPECT_FALSE(write_sarc(a).has_value());
}
}  // namespace
