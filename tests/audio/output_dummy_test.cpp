// Runs with SDL_AUDIODRIVER=dummy: a paused dummy device keeps its queue as it is, so the
// queue limits can be checked exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "audio/output_device.h"
#include "support/temp_dir.h"

namespace {
// Set before SDL starts: there is no sound card here, and ALSA would open none.
[[maybe_unused]] const bool kDriver = setenv("SDL_AUDIODRIVER", "dummy", 1) == 0;

using ks::audio::create_device;

u32 le32(const std::vector<u8>& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | u32(b[at + 3]) << 24; }
std::vector<u8> read_all(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

TEST(OutputDummy, TypesWithoutAnOutputGiveNull) {
  EXPECT_EQ(create_device(2, 48000, 2, 576, 16), nullptr);
  EXPECT_EQ(create_device(1, 48000, 2, 576, 16), nullptr);  // the GamePad's volume is 0
}

TEST(OutputDummy, WantsDataBelowTwoBlocksAndDropsPastTwentyFour) {
  ks::test::TempDir dir;
  const auto wav = dir.path() / "tv.wav";
  setenv("KS_AUDIO_DUMP", wav.c_str(), 1);
  auto tv = ks::audio::open_device(0, 48000, 576, 16);
  unsetenv("KS_AUDIO_DUMP");
  ASSERT_NE(tv, nullptr);
  EXPECT_EQ(tv->channels, 2);
  EXPECT_EQ(tv->bytesPerBlock, 2304);
  EXPECT_EQ(tv->GetVolumePercent(), 100);

  std::vector<u8> header = read_all(wav);
  ASSERT_EQ(header.size(), 44u);
  EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "RIFF");
  EXPECT_EQ(le32(header, 4), 36u);
  EXPECT_EQ(le32(header, 24), 48000u);
  EXPECT_EQ(le32(header, 28), 48000u * 4);
  EXPECT_EQ(le32(header, 40), 0u);

  std::vector<u8> block(2304);
  EXPECT_TRUE(tv->NeedsData());
  for (int n = 1; n <= 26; ++n) {
    for (size_t i = 0; i < block.size(); ++i) block[i] = u8(n + i);
    const bool accepted = tv->QueueBlock(block.data());
    EXPECT_EQ(accepted, n <= 25) << "block " << n;
    if (n == 1) EXPECT_TRUE(tv->NeedsData());
    if (n == 2) EXPECT_FALSE(tv->NeedsData());
  }
  const std::vector<u8> file = read_all(wav);
  ASSERT_EQ(file.size(), 44u + 25 * 2304);
  EXPECT_EQ(le32(file, 40), 25u * 2304);
  EXPECT_EQ(le32(file, 4), 25u * 2304 + 36);
  EXPECT_EQ(file[44 + 24 * 2304], u8(25));  // the 25th block is the last one dumped

  EXPECT_TRUE(tv->Resume());
  EXPECT_TRUE(tv->playing);
  EXPECT_TRUE(tv->Resume());
  EXPECT_TRUE(tv->Pause());
  EXPECT_FALSE(tv->playing);
}
}  // namespace
