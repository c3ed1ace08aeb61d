// The menu's synthesised sounds and their mixer.
#include <gtest/gtest.h>

#include <cmath>

#include "settings/settings.h"
#include "ui/sounds.h"

namespace {
namespace menu = ks::menu;
using ks::platform::audio::PullStream;

TEST(MenuSounds, LengthsOfTheSevenSounds) {
  std::vector<float> s[menu::kSoundCount];
  menu::generate_sounds(s);
  // Sample counts, one per sound; at 48000 samples a second 7200 is 0.15 s and 48960 is 1.02 s.
  // The loop below runs to kSoundCount, so this list needs as many entries.
  const std::size_t lengths[] = {7200, 16560, 23040, 19680, 20160, 48960, 40320};
  std::size_t total = 0;
  for (int i = 0; i < menu::kSoundCount; ++i) {
    EXPECT_EQ(s[i].size(), lengths[i]) << i;
    total += s[i].size();
  }
  EXPECT_EQ(total, 175920u);
}

TEST(MenuSounds, SamplesFollowTheFormula) {
  std::vector<float> s;
  menu::add_note(s, 0.045f, 1318.5f, 0.14f, 0.05f);
  // The note starts 0.045 s in, which is sample 2160; everything before it is silent padding.
  const std::size_t first = std::size_t(0.045f * 48000.0f);
  // The attack ramp 400 * t reaches 1 at sample 120 (2.5 ms), so 60 checks the half-way point, 120
  // the end of the ramp, and the later ones the decay.
  for (std::size_t i : {std::size_t(0), std::size_t(60), std::size_t(120), std::size_t(999), std::size_t(9000)}) {
    const double t = double(i) / 48000.0, w = 2 * M_PI * 1318.5, tau = 0.05;
    const double want = 0.14 * std::min(400 * t, 1.0) * std::exp(-t / tau) *
                        (std::sin(w * t) + 0.35 * std::sin(2 * w * t) * std::exp(-t / (0.5 * tau)) +
                         0.12 * std::sin(3.01 * w * t) * std::exp(-t / (0.3 * tau)));
    EXPECT_NEAR(s[first + i], want, 2e-4) << i;
  }
  EXPECT_EQ(s[first - 1], 0.0f);
}

class MenuMixer : public ::testing::Test {
 protected:
  // Voices hold a pointer to the samples, not a copy, so a vector must outlive every voice that
  // uses it.
  std::vector<float> loud = std::vector<float>(100, 0.6f);
  void SetUp() override {
    std::lock_guard lock(menu::sound_mutex());
    menu::voices().clear();
  }
  void TearDown() override {
    // Drops the voices that point into this fixture before it is destroyed. The volume is put back
    // as well, because the settings are shared with other tests and SetUp does not set it.
    SetUp();
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().audio.volume = 100;
  }
  void volume(int v) {
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().audio.volume = v;
  }
  void add_voice(const std::vector<float>* s, u64 pos = 0) {
    std::lock_guard lock(menu::sound_mutex());
    menu::voices().push_back({s, pos});
  }
  std::vector<float> mix(int bytes) {
    // The filler -9 lies outside the clamped sample range, so a sample counted as written but
    // never filled would stand out. A request may be at most 256 bytes.
    std::vector<float> out(64, -9.0f);
    PullStream stream{reinterpret_cast<u8*>(out.data()), u32(out.size() * 4), 0};
    menu::mix_sounds(nullptr, &stream, bytes, bytes);
    out.resize(stream.written / 4);
    return out;
  }
};

TEST_F(MenuMixer, ShortRequestsAndWholeSamples) {
  add_voice(&loud);
  for (int b : {1, 2, 3}) EXPECT_TRUE(mix(b).empty()) << b;
  // Ten bytes hold two whole four-byte samples; the spare two bytes are left unwritten.
  EXPECT_EQ(mix(10).size(), 2u);
  std::lock_guard lock(menu::sound_mutex());
  // Only the two delivered samples advance the voice; the requests below four bytes did not move
  // it.
  EXPECT_EQ(menu::voices()[0].position, 2u);
}

TEST_F(MenuMixer, VolumeClampAndFinishedVoices) {
  const std::vector<float> tail(3, 0.5f);
  add_voice(&loud);
  add_voice(&loud);
  add_voice(&tail);
  auto out = mix(16);
  ASSERT_EQ(out.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], 1.0f);  // 0.6 + 0.6 + 0.5 clamped
  // The three-sample tail has ended here, and 0.6 + 0.6 = 1.2 still clamps to 1.
  EXPECT_FLOAT_EQ(out[3], 1.0f);
  {
    std::lock_guard lock(menu::sound_mutex());
    ASSERT_EQ(menu::voices().size(), 2u);
    EXPECT_EQ(menu::voices()[0].sound, &loud);
  }
  volume(50);
  out = mix(4);
  // Volume is applied before the clamp: 1.2 * 0.5 = 0.6, whereas clamping first would give 0.5.
  EXPECT_FLOAT_EQ(out[0], 0.6f);
  volume(0);
  out = mix(8);
  // At volume zero the full request is still written, as silence.
  EXPECT_EQ(out, (std::vector<float>{0.0f, 0.0f}));
}

TEST_F(MenuMixer, EightVoicesAtMostAndIdsAboveSixIgnored) {
  menu::set_sounds_without_device(true);
  for (int i = 0; i < 10; ++i) menu::play_sound(2);
  menu::play_sound(7);
  std::lock_guard lock(menu::sound_mutex());
  EXPECT_EQ(menu::voices().size(), 8u);
  // If id 7 had replaced a voice instead of being ignored, one pointer here would differ.
  for (const auto& v : menu::voices()) EXPECT_EQ(v.sound, &menu::sound(2));
}
}  // namespace
