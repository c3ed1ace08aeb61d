/*
 * Checks how a guest path becomes a host path: the volume prefix picks a folder under the game or
 * save path, and the rest is appended once its names have been checked. Paths that could leave
 * their volume, name the playtest marker or have no exact host spelling give an empty path.
 * Content paths also pass through an optional overlay, which a test sets and the fixture removes.
 * The helpers that split off a volume and build save paths are tested on their own at the end.
 */
#include "os/guest_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/guest_memory.h"
#include "core/paths.h"
#include "hle_call.h"
#include "platform/utf8_path.h"
#include "support/temp_dir.h"

namespace {
using namespace ks;
namespace fs = std::filesystem;

// Builds the volume folders afresh for each test and points the process-wide paths at them, so a
// test may change those paths without harm to the next one.
class GuestPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    paths().game = dir / "game";
    paths().save = dir / "save";
    for (const char* sub : {"game/content/Common", "game/code", "game/meta", "save/user01", "outside"})
      fs::create_directories(dir / sub);
    test::write_text(dir / "outside" / "passwd", "secret");
    test::write_text(dir / "save" / ".kestrel-playtest", "");
  }
  // The overlay is process-wide too, and a fake left in place would answer for later content
  // paths.
  void TearDown() override { hle::set_content_overlay(nullptr); }
  fs::path content() const { return paths().game / "content"; }
  test::TempDir dir;
};

struct MapCase {
  const char* guest;
  // Kept relative because the temporary folder is known only when the test runs, after these
  // tables are built.
  const char* host;  // relative to the test folder; null: unmapped
};

class MapGuestPath : public GuestPaths, public ::testing::WithParamInterface<MapCase> {};

TEST_P(MapGuestPath, MapsOntoItsVolume) {
  const MapCase& c = GetParam();
  const fs::path got = hle::map_guest_path(c.guest);
  if (c.host)
    EXPECT_EQ(got, dir / c.host) << c.guest;
  else
    EXPECT_TRUE(got.empty()) << c.guest << " -> " << got;
}

// Backslashes count as slashes, a path without a leading slash belongs to the content volume, and
// doubled slashes further in collapse. A volume matches as a whole name in exact case, so
// "/vol/contents" and "/VOL/CONTENT" map to nothing.
INSTANTIATE_TEST_SUITE_P(
    Volumes, MapGuestPath,
    ::testing::Values(MapCase{"/vol/content/Common/Foo.szs", "game/content/Common/Foo.szs"},
                      MapCase{"\\vol\\content\\a\\b.bin", "game/content/a/b.bin"},
                      MapCase{"/vol/content", "game/content"},
                      MapCase{"/vol/content/", "game/content"},
                      MapCase{"/vol/contents/x", nullptr},
                      MapCase{"/VOL/CONTENT/x", nullptr},
                      MapCase{"data/x.bin", "game/content/data/x.bin"},
                      MapCase{"/vol/code/ostra.rpx", "game/code/ostra.rpx"},
                      MapCase{"/vol/meta/meta.xml", "game/meta/meta.xml"},
                      MapCase{"/vol/save/user01/a.sav", "save/user01/a.sav"},
                      MapCase{"/vol/save/user01//a.sav", "save/user01/a.sav"},
                      MapCase{"/vol/storage_mlc01/x", nullptr},
                      MapCase{"", nullptr},
                      MapCase{"/", nullptr}));

// Guest paths are outside input: none of these may name anything outside its volume.
INSTANTIATE_TEST_SUITE_P(
    Escapes, MapGuestPath,
    ::testing::Values(MapCase{"/vol/content/../../etc/passwd", nullptr},
                      MapCase{"/vol/content/../../outside/passwd", nullptr},
                      MapCase{"/vol/content/Common/../../code/x", nullptr},
                      MapCase{"/vol/save/../game/content/x", nullptr},
                      MapCase{"/vol/save/user01/..", nullptr},
                      MapCase{"\\vol\\save\\..\\..\\outside\\passwd", nullptr},
                      MapCase{"/vol/save//x", nullptr},
                      MapCase{"/vol/content//etc/passwd", nullptr},
                      MapCase{"../outside/passwd", nullptr},
                      MapCase{"data/../../x", nullptr},
                      MapCase{"/vol/save/C:/x", nullptr},
                      MapCase{"C:/x", nullptr},
                      MapCase{"/vol/save/.kestrel-playtest", nullptr},
                      MapCase{"/vol/save/.KESTREL-PLAYTEST", nullptr},
                      MapCase{"/vol/save/.kestrel-playtest/x", nullptr}));

TEST_F(GuestPaths, NulInsideTheNameIsRefused) {
  // The explicit lengths keep the NUL inside the strings. A host call would stop at it and open a
  // different, shorter name than the one that was checked.
  EXPECT_TRUE(hle::map_guest_path(std::string("/vol/save/user01/a\0/../../x", 26)).empty());
  EXPECT_TRUE(hle::map_guest_path(std::string("/vol/save/a\0b", 13)).empty());
}

// A name beyond ASCII names the file it spells on both systems; one that is not UTF-8 has no
// exact host spelling and names none.
TEST_F(GuestPaths, ANameBeyondAsciiMapsAsSpelledAndOneNotUtf8MapsToNothing) {
  // The expected name goes through utf8_path because on Windows a plain narrow string would be
  // read in the local code page.
  EXPECT_EQ(hle::map_guest_path("/vol/save/user01/J\xC3\xB6rg \xE5\xB1\xB1.sav"),
            dir / "save" / "user01" / platform::utf8_path("J\xC3\xB6rg \xE5\xB1\xB1.sav"));
  // A byte that UTF-8 never uses, an overlong spelling of "/" around "..", and an encoded
  // surrogate. A lenient decoder could turn the second one into a step out of the folder.
  for (const char* bad : {"/vol/save/user01/a\xFF.sav", "/vol/save/user01/a\xC0\xAF..\xC0\xAFx", "/vol/content/\xED\xA0\x80"})
    EXPECT_TRUE(hle::map_guest_path(bad).empty()) << ::testing::PrintToString(std::string(bad));
}

// A link the user made (part of a dump moved to another disk) is followed wherever it leads;
// only the guest's own names are held to the folder.
TEST_F(GuestPaths, TheUsersLinksAreFollowedAndTheGuestsNamesStayInside) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine cannot make symbolic links (the call is not implemented)";
#endif
  // Links to a folder and to single files outside the volume, and one that stays inside it.
  fs::create_directory_symlink(dir / "outside", content() / "link_out");
  fs::create_symlink(dir / "outside" / "passwd", dir / "save" / "user01" / "file_link");
  fs::create_symlink(dir / "outside" / "passwd", content() / "Common" / "moved.bin");
  fs::create_directory_symlink(content() / "Common", content() / "link_in");
  struct Case {
    const char* guest;
    fs::path host;  // empty: unmapped
  } cases[] = {
      {"/vol/content/link_out/passwd", content() / "link_out" / "passwd"},
      {"/vol/content/link_out", content() / "link_out"},
      {"/vol/content/Common/moved.bin", content() / "Common" / "moved.bin"},
      {"/vol/save/user01/file_link", dir / "save" / "user01" / "file_link"},
      {"link_out/passwd", content() / "link_out" / "passwd"},
      {"/vol/content/link_in/x", content() / "link_in" / "x"},
      {"/vol/content/link_out/../../code/x", {}},
      {"/vol/content/link_in/../../../outside/passwd", {}},
      {"/vol/save/user01/file_link/..", {}},
  };
  // A mapped path keeps the link's own name, and the host follows it on opening. A ".." after a
  // link is refused by its spelling alone, wherever the link leads.
  for (const Case& c : cases) EXPECT_EQ(hle::map_guest_path(c.guest), c.host) << c.guest;
}

fs::path g_overlay_dump;
std::string g_overlay_rest;
// Records what it was given and answers with a fixed path, so a test can tell both whether the
// overlay was asked and with what.
fs::path fake_overlay(std::string_view rest, const fs::path& dump) {
  g_overlay_rest = std::string(rest);
  g_overlay_dump = dump;
  return "/mods/replacement.szs";
}

TEST_F(GuestPaths, OnlyTheContentVolumeGoesThroughTheModsOverlay) {
  hle::set_content_overlay(&fake_overlay);
  // The overlay gets the name below the volume, with its slashes already turned, and the path in
  // the dump that would be used without it.
  EXPECT_EQ(hle::map_guest_path("\\vol\\content\\Common\\Foo.szs"), fs::path("/mods/replacement.szs"));
  EXPECT_EQ(g_overlay_rest, "Common/Foo.szs");
  EXPECT_EQ(g_overlay_dump, content() / "Common" / "Foo.szs");
  // Cleared so that the last check can show that none of the calls in between reached the overlay.
  // That includes "data/x.bin", which maps into the content folder but has no volume prefix.
  g_overlay_rest.clear();
  EXPECT_EQ(hle::map_guest_path("data/x.bin"), content() / "data" / "x.bin");
  EXPECT_EQ(hle::map_guest_path("/vol/code/ostra.rpx"), paths().game / "code" / "ostra.rpx");
  EXPECT_TRUE(hle::map_guest_path("/vol/content/../x").empty()) << "refused before the overlay";
  EXPECT_EQ(g_overlay_rest, "");
}

// The folder can change while the program runs, so the mapping must not keep a copy from an
// earlier call.
TEST_F(GuestPaths, FoldersAreReadAtEachCall) {
  EXPECT_EQ(hle::map_guest_path("/vol/code/a"), dir / "game" / "code" / "a");
  paths().game = dir / "rando";
  EXPECT_EQ(hle::map_guest_path("/vol/code/a"), dir / "rando" / "code" / "a");
}

// The name alone is not enough: the same file name one folder further down stays visible.
TEST_F(GuestPaths, OnlyTheMarkerInTheSaveFolderIsHidden) {
  EXPECT_TRUE(hle::hidden_from_guest(dir / "save" / ".kestrel-playtest"));
  EXPECT_FALSE(hle::hidden_from_guest(dir / "save" / "user01" / ".kestrel-playtest"));
  EXPECT_FALSE(hle::hidden_from_guest(dir / "save" / "user01"));
}

struct StripCase {
  const char* path;
  const char* prefix;
  // No value means that the path is not under the prefix; an empty string means that it is the
  // volume itself.
  std::optional<std::string> rest;
};

// Only one slash after the prefix is removed, so "/vol/save//x" gives "/x". That leading slash
// must stay visible to the caller, since appending an absolute path to a std::filesystem path
// would drop the folder before it.
TEST(StripVolume, MatchesWholeComponentsByteForByte) {
  const StripCase cases[] = {
      {"/vol/save", "/vol/save", ""},
      {"/vol/save/x/y", "/vol/save", "x/y"},
      {"/vol/save//x", "/vol/save", "/x"},
      {"/vol/saves", "/vol/save", std::nullopt},
      {"/vol/sav", "/vol/save", std::nullopt},
      {"/Vol/save/x", "/vol/save", std::nullopt},
  };
  for (const StripCase& c : cases) EXPECT_EQ(hle::strip_volume(c.path, c.prefix), c.rest) << c.path;
}

// Slot 255 is the common folder; others are written as two hex digits, so 0x80 gives "user80" and
// not "user128". Leading slashes of the sub-path shrink to a single separator, and one made only
// of slashes adds nothing.
TEST(SaveGuestPath, NamesTheSlotFolder) {
  mem::reserve_guest_memory();
  constexpr u32 kText = 0x30000000;
  struct Case {
    u32 slot;
    const char* sub;  // null: address 0
    const char* guest;
  };
  const Case cases[] = {
      {1, "/SaveData/file.sav", "/vol/save/user01/SaveData/file.sav"},
      {255, nullptr, "/vol/save/common"},
      {255, "//x", "/vol/save/common/x"},
      {2, "", "/vol/save/user02"},
      {2, "///", "/vol/save/user02"},
      {0x80, "a", "/vol/save/user80/a"},
  };
  for (const Case& c : cases) {
    // Address 0 stands for no sub-path at all and must give the bare slot folder, as an empty
    // string does.
    const u32 address = c.sub ? test::put_string(kText, c.sub) : 0;
    EXPECT_EQ(hle::save_guest_path(static_cast<u8>(c.slot), address), c.guest);
  }
}
}  // namespace
