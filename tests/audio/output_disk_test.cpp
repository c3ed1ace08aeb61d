// Runs with SDL_AUDIODRIVER=disk: SDL writes what the device plays into SDL_DISKAUDIOFILE,
// silence while paused, then the queued blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "audio/output_device.h"
#include "support/temp_dir.h"
#include "scheduler_harness.h"

namespace {
// Set before SDL starts: there is no sound card here, and ALSA would open none.
[[maybe_unused]] const bool kDriver = setenv("SDL_AUDIODRIVER", "disk", 1) == 0;

std::vector<u8> read_all(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

TEST(OutputDisk, BlocksReachTheDeviceBitExactAndVolumeScalesThem) {
  ks::test::TempDir dir;
  const auto raw = dir.path() / "out.raw";
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  auto tv = ks::audio::open_device(0, 48000, 576, 16);
  ASSERT_NE(tv, nullptr);

  std::vector<s16> first(1152), second(1152);
  for (size_t i = 0; i < first.size(); ++i) {
    first[i] = s16(1000 + 3 * i);
    second[i] = s16(-2000 - 2 * s32(i));
  }
  ASSERT_TRUE(tv->QueueBlock(first.data()));
  tv->SetVolumePercent(50);
  ASSERT_TRUE(tv->QueueBlock(second.data()));
  // Paused: SDL writes silence for a while before the blocks are played.
  ASSERT_TRUE(ks::test::wait_until([&] { return std::filesystem::exists(raw) && std::filesystem::file_size(raw) > 0; }));
  tv->Resume();

  const size_t blockBytes = 2304;
  std::vector<u8> file;
  size_t start = 0;
  ASSERT_TRUE(ks::test::wait_until([&] {
    file = read_all(raw);
    start = 0;
    while (start < file.size() && file[start] == 0) ++start;
    return start < file.size() && file.size() - start >= 2 * blockBytes;
  }, 20000));
  EXPECT_GT(start, 0u) << "no silence before the blocks";
  std::vector<s16> played(2 * 1152);
  std::memcpy(played.data(), file.data() + start, 2 * blockBytes);
  for (size_t i = 0; i < 1152; ++i) {
    ASSERT_EQ(played[i], first[i]) << i;
    ASSERT_EQ(played[1152 + i], second[i] / 2) << i;
  }
}
}  // namespace
