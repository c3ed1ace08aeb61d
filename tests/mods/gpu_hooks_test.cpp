// The graphic packs' replacement shaders reach the shader translator's table, and leave it
// when their pack is switched off while playing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/guest_memory.h"
#include "core/paths.h"
#include "mods/gpu_hooks.h"
#include "mods/graphic_packs.h"
#include "settings/settings.h"
#include "shaders/replacement_shaders.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
namespace gp = ks::graphic_packs;

// Replaces the whole selection, so an empty map switches every pack off. The table follows only at
// a later poll() or load().
void set_packs(const std::map<std::string, std::string>& map) {
  std::lock_guard lock(ks::settings::mutex());
  ks::settings::live().packs = map;
}

TEST(GraphicPackGpu, ReplacementTableFollowsTheLoadedPacks) {
  setenv("KS_NO_MSGBOX", "1", 1);
  ks::test::TempDir tmp;
  setenv("KS_COMPANION_DIR", (tmp / "none").c_str(), 1);
  ks::paths().app_data = tmp.path();
  ks::mem::reserve_guest_memory();
  const fs::path pack = tmp / "graphicPacks/Shade";
  fs::create_directories(pack);
  ks::test::write_text(pack / "rules.txt", "[Definition]\ntitleIds = 000500004B535431\nname = Shade\n"
                                           "[Default]\n$scale = 2\n");
  // The name carries the lookup key: base hash 0xaa, auxiliary hash 0xbb, and "ps", which is type
  // 1.
  ks::test::write_text(pack / "00000000000000aa_00000000000000bb_ps.txt", "scale = $scale;\n");
  gp::install_gpu_hooks();
  // Static storage lets the lambda below count without a capture.
  static int rebuilds = 0;
  gp::set_gpu_rebuild([] { ++rebuilds; });
  set_packs({{"pack[Shade].enabled", "true"}});
  gp::load();
  EXPECT_EQ(gp::replacement_shader(0xaa, 0xbb, 1), std::optional<std::string>("scale = 2;\n"));
  // The same two hashes with type 0 find nothing, so the type is part of the key.
  EXPECT_EQ(gp::replacement_shader(0xaa, 0xbb, 0), std::nullopt);
  gp::poll();  // records the selection
  set_packs({});
  // Not every poll compares the selection; fifteen calls are enough to reach a check.
  for (int i = 0; i < 15; ++i) gp::poll();
  // Exactly one rebuild: the polls after the change was handled must not repeat it.
  EXPECT_EQ(rebuilds, 1);
  EXPECT_EQ(gp::replacement_shader(0xaa, 0xbb, 1), std::nullopt);
}
}  // namespace
