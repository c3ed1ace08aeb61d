// kestrel_sample under a private HOME with a mod that replaces the sample's content file and
// a graphic pack for the sample's title that patches one data word: its report shows both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(ModsSample, ModAndGraphicPackChangeTheSample) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  ks::test::TempDir d;
  const fs::path app = d / "home/.local/share/SFHDRecomp";
  fs::create_directories(app / "mods/samplemod/content");
  ks::test::write_text(app / "mods/samplemod/mod.ini", "name = Sample Mod\n");
  ks::test::write_text(app / "mods/samplemod/content/sample.txt", "a line from the mod\n");
  fs::create_directories(app / "graphicPacks/SamplePack");
  ks::test::write_text(app / "graphicPacks/SamplePack/rules.txt",
                       "[Definition]\ntitleIds = " KS_SAMPLE_TITLE_ID "\nname = Sample Pack\n"
                       "[Default]\n$word = 0x1234\n");
  ks::test::write_text(app / "graphicPacks/SamplePack/patches.txt",
                       "[Word]\nmoduleMatches = " KS_SAMPLE_MODULE_ID "\n0x104FFF00 = .u32 $word + 1\n");
  ks::test::write_text(app / "settings.ini", "mod[samplemod] = true\npack[Sample Pack].enabled = true\n");
  const ks::test::ChildOptions o = ks::test::sample_run(d.path(), KS_SAMPLE_DIR);
  const auto r = ks::test::run_child(KS_KESTREL_SAMPLE, o);
  EXPECT_EQ(r.exit_code, 7) << r.err;
  EXPECT_THAT(r.err, HasSubstr("graphic pack: Sample Pack (0 texture rules, 0 shaders, 1 data patches)"));
  EXPECT_THAT(r.err, HasSubstr("mods: Sample Mod enabled"));
  EXPECT_THAT(r.err, HasSubstr("sample title: content \"a line from the mod\", word 00001235"));
}

// The mod's content file is a link the user made to a store of mod files outside the mod: the
// sample reads the store's line, not its dump's.
TEST(ModsSample, AModFileLinkedToAStoreOutsideItsContentIsServed) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  ks::test::TempDir d;
  const fs::path app = d / "home/.local/share/SFHDRecomp";
  fs::create_directories(app / "mods/linkedmod/content");
  ks::test::write_text(d / "store/sample.txt", "a line from the store\n");
  fs::create_symlink(d / "store/sample.txt", app / "mods/linkedmod/content/sample.txt");
  ks::test::write_text(app / "settings.ini", "mod[linkedmod] = true\n");
  const auto r = ks::test::run_child(KS_KESTREL_SAMPLE, ks::test::sample_run(d.path(), KS_SAMPLE_DIR));
  EXPECT_EQ(r.exit_code, 7) << r.err;
  EXPECT_THAT(r.err, HasSubstr("mods: sample.txt replaced"));
  EXPECT_THAT(r.err, HasSubstr("sample title: content \"a line from the store\", word "));
}
}  // namespace
