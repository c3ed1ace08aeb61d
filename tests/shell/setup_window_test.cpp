#include "shell/setup_window.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>

#include "platform/ui_window.h"
#include "platform/utf8_path.h"
#include "settings/rando_game.h"
#include "shell/game_dump.h"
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

// The longest texts the page shows: each ends inside the window, whole or by scrolling its
// region, and Browse, Play and Quit stay in view below it.
TEST_F(SetupWindowTest, EveryTextEndsInsideTheWindowWithItsButtonsInView) {
  // Latin, Greek and Cyrillic letters, as a user's folder may have them.
  const std::string letters = "J\u00f6rg \u0395\u03bb\u03ad\u03bd\u03b7 \u0418\u0440\u0438\u043d\u0430";
  std::string deep = "/home/" + letters;
  for (int i = 0; i < 4; ++i) deep += "/games dumped with care " + letters;
  std::string very_long;
  for (int i = 0; i < 30; ++i) very_long += ks::no_identity_message() + " ";
  struct Row {
    const char* what;
    std::string folder, status, notice;
    bool whole;  // shown at once, without scrolling
  };
  const Row rows[] = {
      {"the default build's reason", "/home/player/dump", ks::no_identity_message(), "", true},
      {"the default build's reason, the randomized-copy notice and a long non-ASCII folder", deep,
       ks::no_identity_message(), ks::rando::randomized_copy_problem(ks::platform::utf8_path(deep + "/copy")), true},
      {"a reason longer than the screen", deep, very_long, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ks::setup::SetupWindow w;
    w.create(ks::setup::setup_height(row.notice));
    ASSERT_NE(w.imgui, nullptr);
    fs::path folder = ks::platform::utf8_path(row.folder);
    std::string status = row.status;
    bool valid = false;
    ks::setup::FolderChoice choice{folder, status, valid, row.notice};
    ks::setup::SetupLayout layout;
    ImVec2 window;
    bool played = false;
    int frames = 0;
    // The region's scroll range follows its content one frame later.
    ks::setup::run_frames(w, [&] {
      const bool keep = ks::setup::setup_page(w, choice, played, &layout);
      window = ImGui::GetIO().DisplaySize;
      return keep && ++frames < 4;
    });
    ASSERT_EQ(frames, 4);
    // The bundled font, used when the system has none, has Latin-1 only.
    if (!ks::platform::ui_font_file().empty()) {
      for (char32_t c : std::u32string(U"\u00f6\u0395\u03bb\u03ad\u0418\u0440"))
        EXPECT_NE(ImGui::GetFont()->FindGlyphNoFallback(ImWchar(c)), nullptr) << "U+" << std::hex << unsigned(c);
    }
    const auto inside = [&](const ks::setup::SetupLayout::Box& b, const char* name) {
      EXPECT_GE(b.left, 0.0f) << name;
      EXPECT_GE(b.top, 0.0f) << name;
      EXPECT_LE(b.right, window.x) << name;
      EXPECT_LE(b.bottom, window.y) << name;
    };
    inside(layout.text_region, "text");
    inside(layout.browse, "Browse");
    inside(layout.play, "Play");
    inside(layout.quit, "Quit");
    EXPECT_LE(layout.text_region.bottom, layout.browse.top);
    if (row.folder == deep) {
      EXPECT_GT(layout.folder.bottom, layout.folder.top + ImGui::GetFontSize()) << "the folder's name wraps";
    }
    EXPECT_LE(layout.text_end - layout.scroll_max, layout.text_region.bottom) << "the text's end can be scrolled to";
    if (row.whole) {
      EXPECT_EQ(layout.scroll_max, 0.0f);
      EXPECT_LE(layout.text_end, layout.text_region.bottom);
    } else {
      EXPECT_GT(layout.scroll_max, 0.0f);
    }
    w.destroy();
  }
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
