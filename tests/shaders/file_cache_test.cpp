/*
 * Exercises the cache file both through its calls and through the bytes it leaves on disk. The
 * helpers load the file, read or patch fields at fixed offsets and write it back, so a test can
 * verify placement exactly or damage one field and reopen. The layout they assume is a 128-byte
 * header, then a data area whose offsets count from the header's end; the entry table lives in
 * that area, in 32-byte slots, and slot 0 describes the table itself. Tests that count bytes turn
 * compression off, and a cache is destroyed before its file is patched. Each test has its own
 * temporary folder, so nothing carries over.
 */
#include "shaders/file_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>

#include "host/lib_support.h"
#include "support/temp_dir.h"

namespace {
using Bytes = std::vector<u8>;

// Stream buffer iterators take every byte, whitespace included. A file that cannot be opened gives
// an empty vector, so the size checks after it fail.
Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
// Truncation matters for the cases that shorten the file: without it the old tail would remain and
// hide the damage.
void write_file(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
// Copies the bytes out because a field may lie at any alignment. There is no bounds check: the
// caller makes sure that at plus the size of T lies inside b.
template <typename T>
T get(const Bytes& b, size_t at) {
  T v{};
  std::memcpy(&v, b.data() + at, sizeof(T));
  return v;
}
// Overwrites in place and never grows the buffer, so the field must already exist.
template <typename T>
void put(Bytes& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof(T));
}

// The same size and seed give the same bytes on every run, so a failure can be repeated.
Bytes pattern(size_t size, u32 seed) {
  Bytes b(size);
  std::mt19937 rng(seed);
  for (auto& x : b) x = u8(rng() % 7);  // compressible, never all the same
  return b;
}

// Reads the file as it lies on disk and checks what every reopen relies on: slot 0 covers
// the table, the header equals slot 0, used ranges are disjoint and inside the file.
void check_invariants(const std::filesystem::path& p) {
  Bytes f = read_file(p);
  ASSERT_GE(f.size(), 128u);
  u64 data = get<u64>(f, 8), tableOffset = get<u64>(f, 16);
  u32 tableSize = get<u32>(f, 24);
  // Checked with ASSERT before the table is touched, because the loop below reads tableSize bytes
  // from there. The ASSERT leaves only this helper; the calling test goes on, with the failure
  // recorded.
  ASSERT_LE(data + tableOffset + tableSize, f.size());
  const u8* table = f.data() + data + tableOffset;
  FileCacheEntry slot0;
  std::memcpy(&slot0, table, 32);
  EXPECT_EQ(slot0.key1, FileCache::kTableKey1);
  EXPECT_EQ(slot0.key2, FileCache::kTableKey2);
  EXPECT_EQ(slot0.offset, tableOffset);
  EXPECT_EQ(slot0.size, tableSize);
  std::vector<std::pair<u64, u64>> ranges;
  // Slot 0 takes part too, so an entry that overlaps the table itself is also found.
  for (u32 i = 0; i < tableSize / 32; ++i) {
    FileCacheEntry e;
    std::memcpy(&e, table + i * 32, 32);
    // A slot with both keys zero is free and its other fields mean nothing.
    if (e.key1 == 0 && e.key2 == 0) continue;
    EXPECT_LE(data + e.offset + e.size, f.size()) << "slot " << i;
    ranges.push_back({e.offset, e.offset + e.size});
  }
  // Once the ranges are sorted by start, comparing neighbours is enough to prove all of them
  // disjoint. Ranges may touch: an entry that ends at 1074 and one that starts there pass.
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); ++i) EXPECT_LE(ranges[i - 1].second, ranges[i].first);
}

// Collects whatever the slots yield, skipping those that give no entry. The check on emplace fails
// if two slots carry the same key, which a lookup by key alone would not show.
std::map<std::pair<u64, u64>, Bytes> enumerate(FileCache& cache) {
  std::map<std::pair<u64, u64>, Bytes> found;
  for (s32 i = 0; i < cache.GetFileCount(); ++i) {
    u64 k1 = 0, k2 = 0;
    Bytes b;
    if (cache.GetFileByIndex(i, &k1, &k2, b)) { EXPECT_TRUE(found.emplace(std::pair{k1, k2}, b).second); }
  }
  return found;
}

TEST(FileCache, NewFileLayout) {
  ks::test::TempDir dir;
  auto path = dir / "a.bin";
  auto cache = FileCache::Create(path, 0x1234);
  ASSERT_TRUE(cache);
  Bytes f = read_file(path);
  // 128 bytes of header plus a table of 1024 bytes, which is 32 slots of 32 bytes.
  ASSERT_EQ(f.size(), 1152u);
  EXPECT_EQ(get<u32>(f, 0), FileCache::kMagic);
  EXPECT_EQ(get<u32>(f, 4), 0x1234u);
  EXPECT_EQ(get<u64>(f, 8), 128u);
  EXPECT_EQ(get<u64>(f, 16), 0u);
  EXPECT_EQ(get<u32>(f, 24), 1024u);
  for (size_t i = 28; i < 128; ++i) ASSERT_EQ(f[i], 0) << i;
  EXPECT_EQ(get<u64>(f, 128), FileCache::kTableKey1);
  EXPECT_EQ(get<u32>(f, 128 + 24), 1024u);
  // GetFileCount counts slots, not entries: an empty cache already has 32, one of them taken by
  // the table.
  EXPECT_EQ(cache->GetFileCount(), 32);

  // Stored raw, the 10 bytes must lengthen the file by exactly 10 and lie directly after the
  // table, at 128 + 1024.
  cache->useCompression = false;
  Bytes first = pattern(10, 1);
  cache->AddFile(1, 2, first.data(), 10);
  f = read_file(path);
  ASSERT_EQ(f.size(), 1162u);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), f.begin() + 1152));
}

TEST(FileCache, CompressedEntriesRoundTrip) {
  ks::test::TempDir dir;
  auto path = dir / "c.bin";
  Bytes big = pattern(5000, 2);
  {
    auto cache = FileCache::Create(path, 7);
    cache->AddFile(5, 6, big.data(), s32(big.size()));
    // An entry of no bytes is still an entry: reading it back succeeds with an empty result, while
    // an absent key fails.
    Bytes empty;
    cache->AddFile(8, 9, empty.data(), 0);
  }
  EXPECT_LT(read_file(path).size(), 1152u + 5000u);
  auto cache = FileCache::Open(path, true, 7);
  ASSERT_TRUE(cache);
  Bytes out;
  ASSERT_TRUE(cache->GetFile(5, 6, out));
  EXPECT_EQ(out, big);
  ASSERT_TRUE(cache->GetFile(8, 9, out));
  EXPECT_TRUE(out.empty());
  // Filled beforehand to show that a failed lookup also clears the output.
  out = {1};
  EXPECT_FALSE(cache->GetFile(5, 7, out));
  EXPECT_TRUE(out.empty());
}

TEST(FileCache, TableGrowsAtThe32ndEntry) {
  ks::test::TempDir dir;
  auto path = dir / "g.bin";
  auto cache = FileCache::Create(path, 1);
  cache->useCompression = false;
  // 31 entries and the table's own slot fill all 32 slots, so the next new key has to grow the
  // table.
  for (u64 k = 1; k <= 31; ++k) {
    Bytes b = pattern(100, u32(k));
    cache->AddFile(k, 0, b.data(), 100);
  }
  EXPECT_EQ(cache->GetFileCount(), 32);
  Bytes b = pattern(100, 32);
  cache->AddFile(32, 0, b.data(), 100);
  EXPECT_EQ(cache->GetFileCount(), 96);
  Bytes f = read_file(path);
  // The new table follows the 31 entries; the 32nd entry follows the new table.
  EXPECT_EQ(get<u64>(f, 16), 1024u + 31 * 100);
  // 96 slots of 32 bytes. The new table sits behind the 31 entries, at 1024 + 3100 = 4124 in the
  // data area.
  EXPECT_EQ(get<u32>(f, 24), 3072u);
  check_invariants(path);

  // The old table's 1024 bytes became free: the 32nd entry took their start, and the rest
  // takes an entry one byte shorter than the gap, not one of the gap's length.
  EXPECT_TRUE(std::equal(b.begin(), b.end(), f.begin() + 128));
  // After the 32nd entry took 100 of the old table's 1024 bytes, the gap is 924 long.
  Bytes fits = pattern(923, 40), tooLong = pattern(924, 41);
  // The longer entry goes first, while the gap is still whole. In the other order it would not fit
  // anyway, and the rule about exact lengths would go untested.
  cache->AddFile(41, 0, tooLong.data(), 924);
  cache->AddFile(40, 0, fits.data(), 923);
  f = read_file(path);
  EXPECT_TRUE(std::equal(fits.begin(), fits.end(), f.begin() + 128 + 100));
  cache.reset();
  check_invariants(path);
  cache = FileCache::Open(path, true, 1);
  ASSERT_TRUE(cache);
  // Keys 1 to 32, 40 and 41; the table's own slot is not counted.
  EXPECT_EQ(cache->GetValidFileCount(), 34);
  Bytes out;
  ASSERT_TRUE(cache->GetFile(41, 0, out));
  EXPECT_EQ(out, tooLong);
}

TEST(FileCache, GapOfExactlyTheSizeIsSkipped) {
  ks::test::TempDir dir;
  auto path = dir / "gap.bin";
  auto cache = FileCache::Create(path, 1);
  cache->useCompression = false;
  Bytes a = pattern(50, 1), b = pattern(50, 2), c = pattern(50, 3);
  cache->AddFile(1, 0, a.data(), 50);  // 1024
  cache->AddFile(2, 0, b.data(), 50);  // 1074
  cache->AddFile(3, 0, c.data(), 50);  // 1124
  // Frees 50 bytes at 1074, between two live entries.
  ASSERT_TRUE(cache->DeleteFile(2, 0));
  Bytes exact = pattern(50, 4), shorter = pattern(49, 5);
  cache->AddFile(4, 0, exact.data(), 50);
  Bytes f = read_file(path);
  EXPECT_EQ(f.size(), 1152u + 200);  // appended after the third entry
  // 49 bytes are one fewer than the gap, so this entry goes into it and the file keeps its length.
  cache->AddFile(5, 0, shorter.data(), 49);
  f = read_file(path);
  EXPECT_EQ(f.size(), 1152u + 200);
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), f.begin() + 128 + 1074));
}

TEST(FileCache, ReplacingAKeyMovesItAndFreesTheOldSpace) {
  ks::test::TempDir dir;
  auto path = dir / "r.bin";
  auto cache = FileCache::Create(path, 1);
  cache->useCompression = false;
  Bytes a = pattern(64, 1), a2 = pattern(64, 2), c = pattern(20, 3);
  cache->AddFile(1, 1, a.data(), 64);
  cache->AddFile(1, 1, a2.data(), 64);
  Bytes f = read_file(path);
  // Two copies of 64 bytes: the new one is written to fresh space, not over the old one, whose
  // space is freed for later entries.
  EXPECT_EQ(f.size(), 1152u + 128);
  cache->AddFile(2, 2, c.data(), 20);  // lands in the first copy's space
  EXPECT_EQ(read_file(path).size(), 1152u + 128);
  Bytes out;
  ASSERT_TRUE(cache->GetFile(1, 1, out));
  EXPECT_EQ(out, a2);
  EXPECT_EQ(cache->GetValidFileCount(), 2);
}

TEST(FileCache, IndexAndDeleteEdges) {
  ks::test::TempDir dir;
  auto cache = FileCache::Create(dir / "i.bin", 1);
  Bytes a = pattern(8, 1);
  cache->AddFile(1, 1, a.data(), 8);
  cache->AddFile(2, 2, a.data(), 8);
  Bytes out;
  u64 k1 = 0;
  // Slot 0 holds the table and is not handed out as an entry; the first real one is at index 1.
  EXPECT_FALSE(cache->GetFileByIndex(0, &k1, nullptr, out));
  EXPECT_FALSE(cache->GetFileByIndex(-1, nullptr, nullptr, out));
  EXPECT_FALSE(cache->GetFileByIndex(32, nullptr, nullptr, out));
  EXPECT_TRUE(cache->GetFileByIndex(1, &k1, nullptr, out));
  EXPECT_EQ(k1, 1u);
  EXPECT_TRUE(cache->DeleteFile(1, 1));
  EXPECT_FALSE(cache->DeleteFile(1, 1));
  EXPECT_FALSE(cache->GetFileByIndex(1, nullptr, nullptr, out));
  // The table's own keys are refused, since without slot 0 the file could not be opened again.
  EXPECT_FALSE(cache->DeleteFile(FileCache::kTableKey1, FileCache::kTableKey2));
  EXPECT_EQ(cache->GetValidFileCount(), 1);
}

TEST(FileCache, ForeignVersionIsReplacedByAnEmptyFile) {
  ks::test::TempDir dir;
  auto path = dir / "v.bin";
  {
    auto cache = FileCache::Create(path, 5);
    Bytes a = pattern(300, 1);
    cache->AddFile(1, 1, a.data(), 300);
  }
  EXPECT_FALSE(FileCache::Open(path, true, 6));
  // Without the version check the file opens and reports the version stored in it, 5, not the 6
  // passed in.
  auto unchecked = FileCache::Open(path, false, 6);
  ASSERT_TRUE(unchecked);
  EXPECT_EQ(unchecked->GetExtraVersion(), 5u);
  // Closes the file before OpenOrCreate replaces it.
  unchecked.reset();
  auto cache = FileCache::OpenOrCreate(path, true, 6);
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->GetValidFileCount(), 0);
  EXPECT_EQ(read_file(path).size(), 1152u);
  EXPECT_EQ(get<u32>(read_file(path), 4), 6u);
}

TEST(FileCache, OlderMagicReadsRawAndKeepsLaterCompressedEntries) {
  ks::test::TempDir dir;
  auto path = dir / "old.bin";
  Bytes raw = pattern(200, 9);
  {
    auto cache = FileCache::Create(path, 3);
    // The entry must be raw, because the test turns this file into one of the older layout by
    // changing only its magic and the spare bytes of slot 1.
    cache->useCompression = false;
    cache->AddFile(1, 1, raw.data(), 200);
  }
  Bytes f = read_file(path);
  put<u32>(f, 0, FileCache::kOldMagic);
  // The older layout left other bytes after the size: they must not read as flags.
  f[128 + 32 + 28] = 0xA5;
  // Slot 1 starts at 128 + 32 = 160, and bytes 28 to 31 of a slot hold the flags in the current
  // layout. Taken as flags, these leftovers could make the raw entry be read as compressed.
  f[128 + 32 + 31] = 0x5A;
  write_file(path, f);
  Bytes packed = pattern(4000, 10);
  {
    auto cache = FileCache::Open(path, true, 3);
    ASSERT_TRUE(cache);
    Bytes out;
    ASSERT_TRUE(cache->GetFile(1, 1, out));
    EXPECT_EQ(out, raw);
    cache->AddFile(2, 2, packed.data(), s32(packed.size()));
  }
  // The file now has the current magic, so the next open no longer knows that it was old. The raw
  // entry reads correctly only if the leftover bytes stopped counting as flags.
  EXPECT_EQ(get<u32>(read_file(path), 0), FileCache::kMagic);
  auto cache = FileCache::Open(path, true, 3);
  Bytes out;
  ASSERT_TRUE(cache->GetFile(1, 1, out));
  EXPECT_EQ(out, raw);
  ASSERT_TRUE(cache->GetFile(2, 2, out));
  EXPECT_EQ(out, packed);
}

// Random additions, replacements, deletions, queued additions and reopens against a map,
// weighted so that deletions often come just before a growth.
TEST(FileCache, MatchesAMapModel) {
  ks::test::TempDir dir;
  auto path = dir / "model.bin";
  for (u32 seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    std::map<std::pair<u64, u64>, Bytes> model;
    auto cache = FileCache::Create(path, seed);
    // Odd seeds compress and even ones store raw, so both forms go through the same kinds of
    // steps.
    cache->useCompression = seed % 2;
    for (int step = 0; step < 400; ++step) {
      u32 op = rng() % 100;
      // 80 times 2 gives 160 possible keys, few enough for frequent replacements and enough to
      // outgrow the first 31 free slots.
      u64 k1 = rng() % 80 + 1, k2 = rng() % 2;
      // With 32 slots this holds from 29 entries on, as 29 + 2 >= 31. Deletions then rise from 15
      // to 35 in 100, so growth often meets a table with holes.
      bool nearGrowth = cache->GetValidFileCount() + 2 >= cache->GetFileCount() - 1;
      // An empty model has nothing to delete and would make the modulo below divide by zero; the
      // step then becomes an addition.
      if (op < (nearGrowth ? 35u : 15u) && !model.empty()) {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        EXPECT_TRUE(cache->DeleteFile(it->first.first, it->first.second));
        model.erase(it);
      } else if (op < 60) {
        Bytes b = pattern(rng() % 3000, rng());
        cache->AddFile(k1, k2, b.data(), s32(b.size()));
        model[{k1, k2}] = b;
      } else if (op < 85) {
        Bytes b = pattern(rng() % 1500, rng());
        cache->AddFileAsync(k1, k2, b.data(), s32(b.size()));
        FileCache_FlushAsync();  // the model holds what was queued, in order
        model[{k1, k2}] = b;
      } else if (op < 92) {
        cache.reset();
        check_invariants(path);
        cache = FileCache::Open(path, true, seed);
        ASSERT_TRUE(cache) << "seed " << seed << " step " << step;
        // The compression choice belongs to the object, not to the file, so it is set again after
        // each reopen.
        cache->useCompression = seed % 2;
        for (const auto& [key, bytes] : model) {
          Bytes out;
          ASSERT_TRUE(cache->GetFile(key.first, key.second, out));
          ASSERT_EQ(out, bytes);
        }
        // The loop above shows that nothing was lost; this shows that nothing extra came back,
        // such as a deleted entry.
        ASSERT_EQ(enumerate(*cache), model);
      } else {
        Bytes out;
        auto it = model.find({k1, k2});
        // The key is often absent here, so misses are checked as well as hits.
        EXPECT_EQ(cache->GetFile(k1, k2, out), it != model.end());
        if (it != model.end()) { EXPECT_EQ(out, it->second); }
      }
    }
    // Makes sure that each seed really went through a growth; otherwise the run would prove less
    // than it claims.
    EXPECT_GT(cache->GetFileCount(), 32);
  }
}

// Writes stop after k of them, as if the process died there: each key then reads as its old
// bytes, its new bytes or nothing.
TEST(FileCache, InterruptedWritesLeaveOldOrNewBytes) {
  ks::test::TempDir dir;
  auto path = dir / "cut.bin";
  for (s64 k = 0; k < 60; ++k) {
    std::map<std::pair<u64, u64>, Bytes> before;
    {
      auto cache = FileCache::Create(path, 1);
      // 29 entries and the table's slot leave two of 32 free, so a few new keys among the 20
      // operations force a growth while writes are being cut.
      for (u64 key = 1; key <= 29; ++key) {
        Bytes b = pattern(40 + key * 7, u32(key));
        cache->AddFile(key, key, b.data(), s32(b.size()));
        before[{key, key}] = b;
      }
    }
    std::map<std::pair<u64, u64>, std::vector<Bytes>> written;
    {
      auto cache = FileCache::Open(path, true, 1);
      ASSERT_TRUE(cache);
      // Set after opening, so the count covers the operations below. With k = 0 none of their
      // writes reach the file.
      g_fileCacheWriteBudget = k;
      std::mt19937 rng{u32(k)};
      for (int op = 0; op < 20; ++op) {
        u64 key = rng() % 45 + 1;
        if (rng() % 3 == 0) {
          cache->DeleteFile(key, key);
        } else {
          Bytes b = pattern(rng() % 900, rng());
          cache->AddFile(key, key, b.data(), s32(b.size()));
          written[{key, key}].push_back(b);
        }
      }
      // The budget is global. Lifting it here keeps the reopen below and the next round's Create
      // from being cut as well.
      g_fileCacheWriteBudget = -1;
    }
    auto cache = FileCache::Open(path, true, 1);
    // Wherever the cut falls, even in the middle of a growth, the file must still open.
    ASSERT_TRUE(cache) << "cut after " << k;
    check_invariants(path);
    auto found = enumerate(*cache);
    // Only keys that are present are judged, as a missing one is an allowed outcome.
    for (const auto& [key, bytes] : found) {
      bool old = before.count(key) && before[key] == bytes;
      const auto& values = written[key];
      // A key may have been written several times before the cut, so any of its values counts, not
      // just the last.
      bool fresh = std::find(values.begin(), values.end(), bytes) != values.end();
      if (!old && !fresh) ADD_FAILURE() << "cut " << k << ": key " << key.first << " has foreign bytes";
    }
  }
}

// Damaged headers and tables are refused with the "is corrupted" line, before any large
// allocation; OpenOrCreate then gives an empty file.
TEST(FileCache, DamagedHeadersAndTablesAreRefused) {
  ks::test::TempDir dir;
  auto path = dir / "d.bin";
  Bytes good;
  {
    auto cache = FileCache::Create(path, 1);
    Bytes a = pattern(100, 1);
    cache->AddFile(1, 1, a.data(), 100);
  }
  good = read_file(path);
  struct Case {
    const char* name;
    void (*damage)(Bytes&);
    // Whether Open must report corruption. A wrong magic is refused without that line, as the file
    // may simply be something else.
    bool logged;
  };
  // Each case breaks one rule and keeps the others where it can. The huge size is a multiple of
  // 32, so only a comparison with the file length refuses it. The overflowing offset is chosen to
  // wrap: 128 + (2^64 - 65) + 1024 comes to 1087 in 64 bits, which is below the file length and
  // would pass a check on the plain sum.
  const Case cases[] = {
      {"wrong magic", [](Bytes& f) { put<u32>(f, 0, 0x12345678); }, false},
      {"short header", [](Bytes& f) { f.resize(20); }, true},
      {"table size not a multiple of 32", [](Bytes& f) { put<u32>(f, 24, 1000); }, true},
      {"table size zero", [](Bytes& f) { put<u32>(f, 24, 0); }, true},
      {"huge table size", [](Bytes& f) { put<u32>(f, 24, 0xFFFFFFE0); }, true},
      {"table offset past the end", [](Bytes& f) { put<u64>(f, 16, 1ull << 40); }, true},
      {"table offset overflowing", [](Bytes& f) { put<u64>(f, 16, ~0ull - 64); }, true},
      {"data offset inside the header", [](Bytes& f) { put<u64>(f, 8, 4); }, true},
      {"table cut short", [](Bytes& f) { f.resize(600); }, true},
      {"slot 0 lost its keys", [](Bytes& f) { put<u64>(f, 128, 0); }, true},
  };
  for (const Case& c : cases) {
    Bytes f = good;
    c.damage(f);
    write_file(path, f);
    testing::internal::CaptureStderr();
    // Open must refuse without repairing: OpenOrCreate below has to find the same damage to log
    // its own line.
    EXPECT_FALSE(FileCache::Open(path, true, 1)) << c.name;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("is corrupted") != std::string::npos, c.logged) << c.name << ": " << err;
    testing::internal::CaptureStderr();
    auto fresh = FileCache::OpenOrCreate(path, true, 1);
    err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(fresh) << c.name;
    EXPECT_EQ(fresh->GetValidFileCount(), 0) << c.name;
    // The rebuild line is expected in every case, including the wrong magic that Open passed over
    // in silence.
    EXPECT_NE(err.find("was refused and is rebuilt"), std::string::npos) << c.name << ": " << err;
  }
}

// A wholly random file where a cache should be is replaced, and the log says so; a cache made
// where no file was says nothing.
TEST(FileCache, ARefusedFileIsReplacedWithALogLine) {
  ks::test::TempDir dir;
  Bytes junk(4096);
  // Computed rather than drawn at random, so the file is the same on each run.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<u8>((i * 2654435761u) >> 13);
  write_file(dir / "junk.bin", junk);
  testing::internal::CaptureStderr();
  auto replaced = FileCache::OpenOrCreate(dir / "junk.bin", true, 1);
  auto made = FileCache::OpenOrCreate(dir / "new.bin", true, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(replaced && made);
  EXPECT_NE(err.find("Cache file \"" + lib_bridge::to_utf8_slashes(dir / "junk.bin") + "\" was refused and is rebuilt"),
            std::string::npos)
      << err;
  // Both calls share one capture, so the line about the junk file must be there while the new file
  // goes unmentioned.
  EXPECT_EQ(err.find("new.bin"), std::string::npos) << err;
}

TEST(FileCache, DamagedEntriesAreRefused) {
  ks::test::TempDir dir;
  auto path = dir / "e.bin";
  Bytes a = pattern(3000, 1), b = pattern(500, 2);
  {
    auto cache = FileCache::Create(path, 1);
    cache->AddFile(1, 1, a.data(), 3000);  // compressed, slot 1
    cache->useCompression = false;
    cache->AddFile(2, 2, b.data(), 500);  // raw, slot 2
  }
  Bytes good = read_file(path);
  const size_t slot1 = 128 + 32, slot2 = 128 + 64;
  // The offset in the slot counts from the data area, so 128 is added to get the position in the
  // file.
  u64 packedAt = 128 + get<u64>(good, slot1 + 16);
  struct Case {
    const char* name;
    void (*damage)(Bytes&, size_t, size_t, u64);
    u64 key;
  };
  // A raw offset of 2^64 - 11 plus 500 bytes wraps to 489, so a check on the plain sum would pass.
  // A compressed entry starts with its unpacked size, high byte first: flipping the lowest bit of
  // the fourth byte turns 3000 (0x0BB8) into 3001, which the stream then does not match.
  const Case cases[] = {
      {"raw entry past the end", [](Bytes& f, size_t, size_t s2, u64) { put<u32>(f, s2 + 24, 0x7FFFFFFF); }, 2},
      {"raw entry offset huge", [](Bytes& f, size_t, size_t s2, u64) { put<u64>(f, s2 + 16, ~0ull - 10); }, 2},
      {"raw entry cut by the file end", [](Bytes& f, size_t, size_t, u64) { f.resize(f.size() - 1); }, 2},
      {"announced size huge", [](Bytes& f, size_t, size_t, u64 at) { put<u32>(f, at, 0xFFFFFFFF); }, 1},
      {"announced size off by one", [](Bytes& f, size_t, size_t, u64 at) { f[at + 3] ^= 1; }, 1},
      {"stream damaged", [](Bytes& f, size_t, size_t, u64 at) { f[at + 20] ^= 0xFF; }, 1},
      {"stored size shorter", [](Bytes& f, size_t s1, size_t, u64) { put<u32>(f, s1 + 24, get<u32>(f, s1 + 24) - 3); }, 1},
  };
  for (const Case& c : cases) {
    Bytes f = good;
    c.damage(f, slot1, slot2, packedAt);
    write_file(path, f);
    auto cache = FileCache::Open(path, true, 1);
    // Damage to one entry must not stop the cache from opening; it comes to light when that entry
    // is read.
    ASSERT_TRUE(cache) << c.name;
    // Starts with one byte, so the check below shows that a refused read empties the output.
    Bytes out{9};
    EXPECT_FALSE(cache->GetFile(c.key, c.key, out)) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
    // The other entry still reads.
    u64 other = c.key == 1 ? 2 : 1;
    if (std::string(c.name) != "raw entry cut by the file end") {
      EXPECT_TRUE(cache->GetFile(other, other, out)) << c.name;
      EXPECT_EQ(out, other == 1 ? a : b) << c.name;
    }
  }
}

// Destroying a cache with queued additions neither writes through it afterwards nor waits for
// the queue; the sanitizer preset shows a use after free.
TEST(FileCache, TeardownWithQueuedWrites) {
  ks::test::TempDir dir;
  Bytes big = pattern(200000, 3);
  for (int round = 0; round < 20; ++round) {
    auto cache = FileCache::Create(dir / "t.bin", 1);
    // 40 entries of 200,000 bytes are about 8 MB, so the queue is likely still busy when the cache
    // is destroyed, and their number is more than the first table can hold.
    for (u64 k = 1; k <= 40; ++k) cache->AddFileAsync(k, 0, big.data(), s32(big.size()));
    cache.reset();
  }
  // Lets whatever is left in the queue finish before the file is opened again.
  FileCache_FlushAsync();
  auto cache = FileCache::Open(dir / "t.bin", true, 1);
  ASSERT_TRUE(cache);
  for (s32 i = 0; i < cache->GetFileCount(); ++i) {
    Bytes out;
    // Queued entries may be lost at teardown, so their number is not checked, but each one present
    // must be complete.
    if (cache->GetFileByIndex(i, nullptr, nullptr, out)) { EXPECT_EQ(out, big); }
  }
}
}  // namespace
