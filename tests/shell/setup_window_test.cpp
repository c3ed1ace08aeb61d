#include "shell/setup_window.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>

#include "platform/ui_window.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using ks::test::TempDir;

// The test identity's digest is that of this text.
const char* kRpx = "not really an rpx, but bytes to hash";

class SetupWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  }
};

TEST_F(SetupWindowTest, DroppedParentFolderIsValidatedAndEnterPlays) {
  TempDir d;
  ks::test::write_text(d / "games/dump/code/ostra.rpx", kRpx);
  ks::test::write_text(d / "games/dump/meta/meta.xml", "<menu><title_id>000500004B535431</title_id></menu>");

  ks::setup::SetupWindow w;
  w.create(185);
  ASSERT_NE(w.imgui, nullptr);
  fs::path folder;
  std::string status;
  bool valid = false;
  ks::setup::FolderChoice choice{folder, status, valid};
  w.drop_handler = [&](const fs::path& p) { choice.check(p); };

  // A second item of the same drop is ignored.
  ks::platform::ui_window_push_drop(w.window, d / "games");
  ks::platform::ui_window_push_drop(w.window, d.path());
  int frames = 0;
  bool played = false;
  ks::setup::run_frames(w, [&] {
    bool keep = ks::setup::setup_page(w, choice, played);
    if (++frames == 3) {
      EXPECT_TRUE(valid);
      EXPECT_EQ(status, "Found The Starfold HD (USA). Ready to play.");
      EXPECT_EQ(folder, d / "games/dump");
    }
    // Other tests' windows on the same display may take the focus, which drops a key that
    // is down; the key is pressed again until the page answers.
    if (frames >= 3 && frames % 10 == 3) ks::platform::ui_window_push_enter(w.window);
    return keep && frames < 200;
  });
  EXPECT_TRUE(played) << "Enter plays while the folder is valid";
  EXPECT_LT(frames, 2000);
  w.destroy();
}

TEST_F(SetupWindowTest, RefusedFolderShowsItsMessageAndEnterDoesNothing) {
  TempDir d;
  ks::test::write_text(d / "image.wud", "x");
  ks::setup::SetupWindow w;
  w.create(185);
  ASSERT_NE(w.imgui, nullptr);
  fs::path folder;
  std::string status;
  bool valid = false;
  ks::setup::FolderChoice choice{folder, status, valid};
  choice.check(d.path());
  EXPECT_FALSE(valid);
  EXPECT_NE(status.find("This folder has a disc image (.wud)."), std::string::npos);
  int frames = 0;
  bool played = false;
  ks::setup::run_frames(w, [&] {
    bool keep = ks::setup::setup_page(w, choice, played);
    if (++frames == 2) ks::platform::ui_window_push_enter(w.window);
    return keep && frames < 10;
  });
  EXPECT_FALSE(played);
  EXPECT_EQ(frames, 10);
  w.destroy();
}

TEST_F(SetupWindowTest, EmptyPathChangesNothing) {
  fs::path folder = "/kept";
  std::string status = "kept";
  bool valid = true;
  ks::setup::FolderChoice choice{folder, status, valid};
  choice.check({});
  EXPECT_EQ(folder, "/kept");
  EXPECT_EQ(status, "kept");
  EXPECT_TRUE(valid);
}
}  // namespace
