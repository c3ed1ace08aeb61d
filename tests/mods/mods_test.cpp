// Mod folders, the content overlay with archive rebuilds, and plug-ins with their frame
// callbacks, each case on folders of its own under a private mods folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "core/guest_memory.h"
#include "mods/archive_rebuild.h"
#include "mods/internal/state.h"
#include "mods/limits.h"
#include "mods/mods.h"
#include "mods/plugins.h"
#include "mods/sarc.h"
#include "mods/yaz0.h"
#include "platform/utf8_path.h"
#include "platform/whole_file.h"
#include "settings/settings.h"
#include "support/as_a_user.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using namespace ks::mods;
using Bytes = std::vector<u8>;

// Missing parent folders are made first, so one call can lay down a whole overlay: writing
// "Pack/Arc.SZS/new.txt" turns Arc.SZS into a folder, while writing "Pack/Arc.SZS" makes it a
// file. The string is built from a range and not from a C string, so zero bytes inside an archive
// are carried into it.
void write_bytes(const fs::path& p, const Bytes& b) {
  fs::create_directories(p.parent_path());
  ks::test::write_text(p, std::string(b.begin(), b.end()));
}
Bytes read_bytes(const fs::path& p) {
  const std::string s = ks::test::read_text(p);
  return Bytes(s.begin(), s.end());
}
Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Gives a plain, uncompressed archive; cases that need a compressed one wrap the result in
// yaz0_compress. Calling value() makes a failed write stop the case here instead of handing on an
// empty archive.
Bytes make_sarc(const std::vector<std::pair<std::string, Bytes>>& members) {
  SarcArchive a;
  for (const auto& [name, data] : members) a.members.push_back({name, data, 4});
  return write_sarc(a).value();
}
// Takes compressed and plain archives alike, since cases pass it both; a case that cares about
// compression has to check is_yaz0 itself. A failed parse is recorded but does not stop the case,
// so a later at() on the map may throw. The order of members is lost, and of two members with one
// name the later one stays.
std::map<std::string, Bytes> members_of(const Bytes& archive) {
  SarcArchive a;
  EXPECT_TRUE(read_sarc(yaz0_decompress(archive), a));
  std::map<std::string, Bytes> m;
  for (const SarcMember& s : a.members) m[s.name] = s.data;
  return m;
}

// Replaces the whole map, so a mod switched on by an earlier call and not named in this one is no
// longer listed. Content paths that were already resolved keep their old answer until
// apply_settings() runs; that is why cases which change the mods halfway call it next. on_tick()
// sees the new map without it.
void set_mods(const std::map<std::string, bool>& map) {
  std::lock_guard lock(ks::settings::mutex());
  ks::settings::live().mods = map;
}

// Gives each case an empty mods folder and an empty dump in a temporary directory of its own. A
// mod exists as soon as its folder does, but content resolution uses it only once set_mods
// switches it on.
class ModsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_for_test();
    // The environment outlives a single case, so the last argument, which overwrites, is needed:
    // without it the second case would still point at the first one's folder.
    setenv("KS_MODS_DIR", (tmp / "mods").c_str(), 1);
    fs::create_directories(tmp / "mods");
    // Made here because not all cases fill the dump through write_bytes; a link created straight
    // in this folder needs it to exist.
    fs::create_directories(tmp / "dump/content");
  }
  // These three helpers only build paths and create nothing, so they can also name files that are
  // meant to be missing.
  fs::path mod(const std::string& id) { return tmp / "mods" / id; }
  fs::path content(const std::string& id) { return mod(id) / "content"; }
  fs::path dump(const std::string& rel) { return tmp / "dump/content" / rel; }
  ks::test::TempDir tmp;
};

// The rows cover, in order: blanks and a carriage return trimmed at the ends but kept inside a
// value; keys matched by case, so "Name" is ignored; a split at the first equals sign only, so "a
// = b" survives as a value; comment, section and bare-word lines skipped; a leading byte order
// mark skipped; and a later line replacing an earlier one even with an empty value.
TEST(ModsIni, Lines) {
  struct Case {
    const char* text;
    const char* name;
    const char* author;
    const char* description;
  } cases[] = {
      {"name =  Fast  Boat \r\n", "Fast  Boat", "", ""},
      {"Name = ignored\nauthor=me", "id", "me", ""},
      {"description = a = b", "id", "", "a = b"},
      {"# name = hidden\n;author = x\n[section]\nversion", "id", "", ""},
      {"\xEF\xBB\xBFname = bom", "id", "", ""},
      {"name = one\nname =\n", "", "", ""},
  };
  for (const Case& c : cases) {
    Mod m;
    // The name starts out as the id, so a row that expects "id" proves the text set no name, while
    // the last row's empty string proves it set an empty one.
    m.id = m.name = "id";
    parse_mod_ini(c.text, m);
    EXPECT_EQ(m.name, c.name) << c.text;
    EXPECT_EQ(m.author, c.author) << c.text;
    EXPECT_EQ(m.description, c.description) << c.text;
  }
}

// Ids sort by byte value, so capitals come before small letters: "Beta", "alpha", "beta". The ids
// beta and Beta are two mods, which needs a file system that tells case apart. The dot folder and
// the loose file must not appear.
TEST_F(ModsFolder, ScanSortsAndSkipsDotFoldersAndFiles) {
  fs::create_directories(mod("beta"));
  fs::create_directories(mod("Beta"));
  fs::create_directories(mod(".cache"));
  fs::create_directories(mod("alpha/content"));
  ks::test::write_text(mod("alpha/mod.ini"), "name = The Alpha\n");
  ks::test::write_text(tmp / "mods/file.txt", "x");
  // This text could never load as a library, yet has_plugin is expected to be true: the scan goes
  // by the file being there and loads nothing.
  ks::test::write_text(mod("beta/plugin.dll"), "not a library");
  const auto& list = all_mods();
  // An assertion that stops the case, because the lines below index the list up to 2.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, "Beta");
  EXPECT_EQ(list[1].id, "alpha");
  EXPECT_EQ(list[1].name, "The Alpha");
  EXPECT_TRUE(list[1].has_content);
  EXPECT_TRUE(list[2].has_plugin);
}

// With both switched on, m2 beats m1: the mod later in id order wins.
TEST_F(ModsFolder, PrecedenceBetweenMods) {
  write_bytes(dump("Misc/a.bin"), text_bytes("dump"));
  write_bytes(content("m1") / "Misc/a.bin", text_bytes("m1"));
  write_bytes(content("m2") / "Misc/a.bin", text_bytes("m2"));
  write_bytes(content("m3") / "Other/b.bin", text_bytes("m3"));
  set_mods({{"m1", true}, {"m2", true}, {"m3", false}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(resolve_content_path("Misc/a.bin", dump("Misc/a.bin")), content("m2") / "Misc/a.bin");
  // Asked a second time on purpose, so that the check on the captured output can tell whether the
  // "replaced" line is printed once or on each request.
  EXPECT_EQ(resolve_content_path("Misc/a.bin", dump("Misc/a.bin")), content("m2") / "Misc/a.bin");
  // A disabled mod changes nothing; an untouched path resolves to the dump.
  EXPECT_EQ(resolve_content_path("Other/b.bin", dump("Other/b.bin")), dump("Other/b.bin"));
  const std::string err = testing::internal::GetCapturedStderr();
  // The first and the last match being at one place means there are not two of them. That also
  // holds when there is no match at all, so the next check is needed as well.
  EXPECT_EQ(err.find("mods: Misc/a.bin replaced"), err.rfind("mods: Misc/a.bin replaced"));
  EXPECT_NE(err.find("mods: Misc/a.bin replaced"), std::string::npos);
  EXPECT_EQ(err.find("Other/b.bin"), std::string::npos);
  // A path the dump lacks comes from a mod that has it.
  set_mods({{"m3", true}});
  // Needed because Other/b.bin was resolved above while m3 was off, and that answer would
  // otherwise be given again.
  apply_settings();
  EXPECT_EQ(resolve_content_path("Other/b.bin", dump("Other/b.bin")), content("m3") / "Other/b.bin");
}

TEST_F(ModsFolder, FileAndFolderOrderBetweenMods) {
  const Bytes dump_archive = make_sarc({{"x.txt", text_bytes("dump")}});
  write_bytes(dump("Pack/Arc.SZS"), dump_archive);
  // a: a folder; b: a replacement archive. b's file wins unchanged.
  write_bytes(content("a") / "Pack/Arc.SZS/new.txt", text_bytes("from a"));
  write_bytes(content("b") / "Pack/Arc.SZS", make_sarc({{"x.txt", text_bytes("b's")}}));
  // c: a replacement file; d: a folder merged into c's file (capital extension counts).
  write_bytes(content("c") / "Pack/Arc.SZS", make_sarc({{"x.txt", text_bytes("c's")}}));
  write_bytes(content("d") / "Pack/Arc.SZS/x.txt", text_bytes("d's"));
  set_mods({{"a", true}, {"b", true}});
  // The path is b's own file and not one in the cache: a whole file from a later mod hides a's
  // folder below it, so nothing is left to merge.
  EXPECT_EQ(resolve_content_path("Pack/Arc.SZS", dump("Pack/Arc.SZS")), content("b") / "Pack/Arc.SZS");
  set_mods({{"c", true}, {"d", true}});
  apply_settings();
  const fs::path merged = resolve_content_path("Pack/Arc.SZS", dump("Pack/Arc.SZS"));
  // Here the folder comes after the file, so a merge is needed and the answer moves to the cache.
  // With d later than c, d's x.txt replaces the member of that name in c's archive.
  EXPECT_EQ(merged, cache_file_path("Pack/Arc.SZS"));
  EXPECT_EQ(members_of(read_bytes(merged)).at("x.txt"), text_bytes("d's"));
  // A folder for an archive the dump lacks, or for a name that is no archive, is ignored.
  write_bytes(content("d") / "Pack/Missing.szs/y.txt", text_bytes("y"));
  write_bytes(dump("Model/thing.bfres"), text_bytes("model"));
  write_bytes(content("d") / "Model/thing.bfres/y.txt", text_bytes("y"));
  EXPECT_EQ(resolve_content_path("Pack/Missing.szs", dump("Pack/Missing.szs")), dump("Pack/Missing.szs"));
  EXPECT_EQ(resolve_content_path("Model/thing.bfres", dump("Model/thing.bfres")), dump("Model/thing.bfres"));
}

// Each archive name along an overlay path opens one more level: Outer.szs/Inner.szs/b.txt lands in
// the archive inside the archive, while layout/c.txt, whose folder is no archive, becomes a member
// of Outer.szs with the slash in its name.
TEST_F(ModsFolder, NestedYaz0KeepsItsCompression) {
  const Bytes inner = yaz0_compress(make_sarc({{"a.txt", text_bytes("inner a")}}));
  write_bytes(dump("Stage/Outer.szs"),
              yaz0_compress(make_sarc({{"Inner.szs", inner}, {"top.txt", text_bytes("top")}})));
  write_bytes(content("m") / "Stage/Outer.szs/Inner.szs/b.txt", text_bytes("inner b"));
  write_bytes(content("m") / "Stage/Outer.szs/layout/c.txt", text_bytes("layout c"));
  set_mods({{"m", true}});
  const fs::path p = resolve_content_path("Stage/Outer.szs", dump("Stage/Outer.szs"));
  const Bytes outer = read_bytes(p);
  // Checked apart from the members, because members_of reads plain archives too and would not
  // notice that the compression was lost. The inner archive gets the same check below.
  ASSERT_TRUE(is_yaz0(outer));
  const auto top = members_of(outer);
  EXPECT_EQ(top.at("top.txt"), text_bytes("top"));
  EXPECT_EQ(top.at("layout/c.txt"), text_bytes("layout c"));
  ASSERT_TRUE(is_yaz0(top.at("Inner.szs")));
  const auto in = members_of(top.at("Inner.szs"));
  EXPECT_EQ(in.at("a.txt"), text_bytes("inner a"));
  EXPECT_EQ(in.at("b.txt"), text_bytes("inner b"));
}

TEST_F(ModsFolder, CacheIsRewrittenAfterASettingsChange) {
  write_bytes(dump("A.pack"), make_sarc({{"x", text_bytes("0")}}));
  write_bytes(content("m1") / "A.pack/one", text_bytes("1"));
  write_bytes(content("m2") / "A.pack/two", text_bytes("2"));
  set_mods({{"m1", true}});
  const fs::path p = resolve_content_path("A.pack", dump("A.pack"));
  EXPECT_EQ(members_of(read_bytes(p)).count("two"), 0u);
  // Resolving again writes nothing: the answer is cached.
  fs::remove(p);
  // The same path comes back although its file has just been deleted, and the file stays away: the
  // answer came from memory, with no look at the disk and no rebuild.
  EXPECT_EQ(resolve_content_path("A.pack", dump("A.pack")), p);
  EXPECT_FALSE(fs::exists(p));
  set_mods({{"m1", true}, {"m2", true}});
  apply_settings();
  // The cache path depends on the content path and not on which mods are on, so it is unchanged;
  // only the file's contents differ. Both mods' folders are now merged into one archive.
  EXPECT_EQ(resolve_content_path("A.pack", dump("A.pack")), p);
  const auto m = members_of(read_bytes(p));
  EXPECT_EQ(m.at("one"), text_bytes("1"));
  EXPECT_EQ(m.at("two"), text_bytes("2"));
}

TEST_F(ModsFolder, ResolutionUnderWayWhenTheCacheEmptiesStoresNothing) {
  write_bytes(dump("e.txt"), text_bytes("dump"));
  write_bytes(content("m") / "e.txt", text_bytes("mod"));
  set_mods({{"m", true}});
  // The settings change lands after the look-up: the answer for the old set of mods is
  // returned but not kept.
  ks::mods::internal::set_resolution_hook([](std::string_view) {
    // The hook removes itself first, so the second resolution below runs undisturbed.
    ks::mods::internal::set_resolution_hook(nullptr);
    set_mods({{"m", false}});
    apply_settings();
  });
  // The first call still answers for the mods as they were when it looked. If it had also stored
  // that answer after apply_settings() emptied the cache, the second call would return the mod's
  // file although the mod is off.
  EXPECT_EQ(resolve_content_path("e.txt", dump("e.txt")), content("m") / "e.txt");
  EXPECT_EQ(resolve_content_path("e.txt", dump("e.txt")), dump("e.txt"));
}

// Cached archives lie side by side in one flat folder, so the slash has to be written as something
// else. Turning it into a bare underscore would give a/b.szs and a_b.szs one file, and one archive
// would be served for the other.
TEST_F(ModsFolder, CacheNamesKeepSlashAndUnderscoreApart) {
  EXPECT_NE(cache_file_path("a/b.szs"), cache_file_path("a_b.szs"));
  EXPECT_EQ(cache_file_path("a/b.szs").parent_path(), tmp / "mods/.cache");
}

TEST_F(ModsFolder, TwoThreadsOnOneArchive) {
  std::vector<std::pair<std::string, Bytes>> members;
  // 200 members of 2000 bytes make about 400,000 bytes to pack, which gives the two threads time
  // to overlap. Indices up to 199 fit in a byte, so each member has a fill of its own.
  for (int i = 0; i < 200; ++i) members.emplace_back("m" + std::to_string(i), Bytes(2000, static_cast<u8>(i)));
  write_bytes(dump("Big.sarc"), yaz0_compress(make_sarc(members)));
  write_bytes(content("m") / "Big.sarc/extra", text_bytes("extra"));
  set_mods({{"m", true}});
  // Each thread writes its own variable, and both are read only after the joins, so the case
  // itself adds no race.
  fs::path a, b;
  std::thread t1([&] { a = resolve_content_path("Big.sarc", dump("Big.sarc")); });
  std::thread t2([&] { b = resolve_content_path("Big.sarc", dump("Big.sarc")); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, b);
  const auto m = members_of(read_bytes(a));
  // The 200 members of the dump's archive plus the mod's one.
  EXPECT_EQ(m.size(), 201u);
  EXPECT_EQ(m.at("extra"), text_bytes("extra"));
  // Only the cache file is left, no temporary beside it.
  size_t files = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(tmp / "mods/.cache")) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(ModsFolder, UnwritableCacheServesTheUnmergedFile) {
  write_bytes(dump("C.arc"), make_sarc({{"x", text_bytes("0")}}));
  write_bytes(content("m") / "C.arc/y", text_bytes("1"));
  // A plain file under the cache folder's name keeps that folder from being created, whichever
  // user runs the case.
  ks::test::write_text(tmp / "mods/.cache", "a file where the folder should be");
  set_mods({{"m", true}});
  testing::internal::CaptureStderr();
  // When the merge cannot be stored, the game gets the dump's archive without the mod's member
  // rather than a path to nothing.
  EXPECT_EQ(resolve_content_path("C.arc", dump("C.arc")), dump("C.arc"));
  const std::string err = testing::internal::GetCapturedStderr();
  // The match stops at the opening bracket, leaving the reason that follows it open.
  EXPECT_NE(err.find("mods: C.arc could not be rebuilt ("), std::string::npos) << err;
}

// A mod file the user linked to a store of mod files elsewhere is served like one inside
// `content/`; a link to nothing there is left out with a line that names it.
TEST_F(ModsFolder, LinksOutOfTheContentFolderAreServed) {
  write_bytes(tmp / "store/s.txt", text_bytes("from the store"));
  write_bytes(dump("s.txt"), text_bytes("dump"));
  fs::create_directories(content("m"));
  fs::create_symlink(tmp / "store/s.txt", content("m") / "s.txt");
  // Links a whole folder, so Linked/s.txt is reached through a link in the middle of the path and
  // not at its end.
  fs::create_directory_symlink(tmp / "store", content("m") / "Linked");
  fs::create_symlink(tmp / "store/gone.txt", content("m") / "gone.txt");
  write_bytes(dump("gone.txt"), text_bytes("dump gone"));
  // A mod folder that is itself a link stays accepted.
  fs::create_directories(tmp / "elsewhere/linked/content");
  write_bytes(tmp / "elsewhere/linked/content/t.txt", text_bytes("t"));
  fs::create_directory_symlink(tmp / "elsewhere/linked", mod("linked"));
  write_bytes(dump("t.txt"), text_bytes("dump t"));
  write_bytes(dump("Linked/s.txt"), text_bytes("dump"));
  set_mods({{"m", true}, {"linked", true}});
  testing::internal::CaptureStderr();
  // The answer is the link's own path inside the mod and not the place it leads to; opening it
  // follows the link.
  EXPECT_EQ(resolve_content_path("s.txt", dump("s.txt")), content("m") / "s.txt");
  EXPECT_EQ(resolve_content_path("Linked/s.txt", dump("Linked/s.txt")), content("m") / "Linked/s.txt");
  EXPECT_EQ(resolve_content_path("t.txt", dump("t.txt")), mod("linked") / "content/t.txt");
  EXPECT_EQ(resolve_content_path("gone.txt", dump("gone.txt")), dump("gone.txt"));
  EXPECT_EQ(resolve_content_path("../s.txt", dump("s.txt")), dump("s.txt"));
  // Neither a mod nor the dump has this file. The path passed in comes back as it is, and nothing
  // is logged: only a link that leads nowhere is worth a line.
  EXPECT_EQ(resolve_content_path("nothing.txt", dump("nothing.txt")), dump("nothing.txt"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("] mods: s.txt replaced\n"), std::string::npos) << err;
  EXPECT_NE(err.find("W mods: " + ks::platform::path_utf8(content("m") / "gone.txt") +
                     " is left out: it is a link to something that is not there\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("nothing.txt"), std::string::npos) << "nothing there says nothing: " << err;
  EXPECT_EQ(read_bytes(content("m") / "s.txt"), text_bytes("from the store"));
}

// A mod file the player cannot open, plain or linked from elsewhere, is left out with a line
// that names it and why, and the next mod's file or the dump's is served: served, it would
// give the game "not found". Run as a user without an administrator's rights, whom
// permission bits stop.
TEST_F(ModsFolder, AModFileThatCannotBeOpenedIsLeftOutForTheNextOne) {
#ifdef _WIN32
  GTEST_SKIP() << "a file's permissions on Windows are its access list, which Wine does not keep";
#else
  write_bytes(dump("a.txt"), text_bytes("dump"));
  write_bytes(dump("b.txt"), text_bytes("dump"));
  write_bytes(content("m1") / "a.txt", text_bytes("m1"));
  write_bytes(content("m2") / "a.txt", text_bytes("m2, closed"));
  write_bytes(tmp / "store/b.txt", text_bytes("store, closed"));
  fs::create_symlink(tmp / "store/b.txt", content("m2") / "b.txt");
  fs::permissions(content("m2") / "a.txt", fs::perms::none);
  // Set on the file in the store, since that is where the link in m2 leads; opening the link then
  // fails on its target's permissions.
  fs::permissions(tmp / "store/b.txt", fs::perms::none);
  set_mods({{"m1", true}, {"m2", true}});
  // What the callback prints is all that this helper gives back, so the resolved paths are printed
  // beside the warnings and then searched for in the same text.
  const std::string err = ks::test::stderr_as_a_user(tmp.path(), [&] {
    for (const char* name : {"a.txt", "b.txt"})
      std::fprintf(stderr, "%s served from %s\n", name,
                   ks::platform::path_utf8(resolve_content_path(name, dump(name))).c_str());
  });
  struct Row {
    const char* name;
    fs::path closed, served;
  };
  // For a.txt m2 would win but is closed, so m1 is next in line. For b.txt m2 is the only mod that
  // has it, so the dump's file is served. The warning names the path inside the mod, also where
  // that is a link.
  const Row rows[] = {
      {"a.txt", content("m2") / "a.txt", content("m1") / "a.txt"},
      {"b.txt", content("m2") / "b.txt", dump("b.txt")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_NE(err.find(std::string(row.name) + " served from " + ks::platform::path_utf8(row.served) + "\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("W mods: " + ks::platform::path_utf8(row.closed) +
                       " is left out: it cannot be opened (Permission denied)\n"),
              std::string::npos)
        << err;
  }
  // With the dump's file served, nothing was replaced, so no such line may be printed.
  EXPECT_EQ(err.find("mods: b.txt replaced"), std::string::npos) << err;
#endif
}

// The rebuilt archive takes the files the user linked from elsewhere, and a folder link that
// leads back to a folder above it is left out with a line, never walked round for ever.
TEST_F(ModsFolder, RebuildFollowsLinksOutOfTheOverlayFolder) {
  write_bytes(tmp / "store/key.txt", text_bytes("linked file"));
  write_bytes(tmp / "store/inner.txt", text_bytes("linked folder"));
  write_bytes(content("m") / "D.pack/own.txt", text_bytes("own"));
  fs::create_symlink(tmp / "store/key.txt", content("m") / "D.pack/key.txt");
  fs::create_directory_symlink(tmp / "store", content("m") / "D.pack/dir");
  fs::create_directory_symlink(content("m") / "D.pack", content("m") / "D.pack/loop");
  // This loop is not visible from the overlay's own entries: the walk enters the store through
  // "dir" and only there meets "back", which leads to D.pack again.
  fs::create_directory_symlink(content("m") / "D.pack", tmp / "store/back");
  fs::create_symlink(tmp / "store/gone.txt", content("m") / "D.pack/gone.txt");
  testing::internal::CaptureStderr();
  // Calls the rebuild directly, with the base archive in memory and the overlay folders as a list,
  // so neither the settings nor the cache takes part.
  const Bytes out = rebuild_archive(make_sarc({{"x", text_bytes("0")}}), {content("m") / "D.pack"});
  const std::string err = testing::internal::GetCapturedStderr();
  const auto m = members_of(out);
  EXPECT_EQ(m.at("own.txt"), text_bytes("own"));
  EXPECT_EQ(m.at("key.txt"), text_bytes("linked file"));
  EXPECT_EQ(m.at("dir/inner.txt"), text_bytes("linked folder"));
  EXPECT_EQ(m.at("dir/key.txt"), text_bytes("linked file"));
  EXPECT_EQ(m.count("gone.txt"), 0u);
  // All names are searched, because a walk that went round once before it noticed would leave
  // members such as loop/own.txt or dir/back/own.txt.
  for (const auto& [name, data] : m) {
    EXPECT_EQ(name.find("loop"), std::string::npos) << name;
    EXPECT_EQ(name.find("back"), std::string::npos) << name;
  }
  const fs::path d = content("m") / "D.pack";
  // The second path is the one the walk took, through "dir", and not the link's place in the
  // store.
  for (const fs::path& back : {d / "loop", d / "dir/back"})
    EXPECT_NE(err.find("W mods: " + ks::platform::path_utf8(back) +
                       " leads back to a folder above it and is left out of the archive\n"),
              std::string::npos)
        << err;
  EXPECT_NE(err.find("W mods: " + ks::platform::path_utf8(d / "gone.txt") + " is a link to something that is not there\n"),
            std::string::npos)
      << err;
}

// A mod file that cannot be read whole is left out of the rebuilt archive with a warning that
// names it: as an empty member the game would get an empty file.
TEST_F(ModsFolder, RebuildLeavesOutAFileThatCannotBeRead) {
  const fs::path folder = content("m") / "F.pack";
  // Each way of making an unusable file is tried at two places. The named pipe matters because a
  // plain open for reading would wait for a writer that never comes, so a rebuild that opened it
  // so would hang instead of failing.
  const struct {
    const char* name;
    // Returns nothing because a failed ASSERT_EQ leaves the function with a bare return.
    std::function<void(const fs::path&)> make;
  } cases[] = {
      // Sparse: the size shows, no bytes are stored.
      {"over the size cap",
       [](const fs::path& p) {
         write_bytes(p, {});
         // One byte over the limit, the smallest size that has to be refused.
         fs::resize_file(p, kArchiveMax + 1);
       }},
      {"not a regular file", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous row made: a pipe cannot be created over a file that is already
    // there.
    fs::remove_all(folder);
    write_bytes(folder / "own.txt", text_bytes("own"));
    c.make(folder / "x");    // over the game's member
    c.make(folder / "new");  // beside it
    testing::internal::CaptureStderr();
    const auto m = members_of(rebuild_archive(make_sarc({{"x", text_bytes("game's")}}), {folder}));
    const std::string err = testing::internal::GetCapturedStderr();
    // A refused file must leave the game's own member as it was, neither emptied nor removed.
    EXPECT_EQ(m.at("x"), text_bytes("game's"));
    EXPECT_EQ(m.count("new"), 0u);
    EXPECT_EQ(m.at("own.txt"), text_bytes("own"));
    for (const char* name : {"x", "new"})
      EXPECT_NE(err.find("W mods: " + ks::platform::path_utf8(folder / name) +
                         " cannot be used and is left out of the archive\n"),
                std::string::npos)
          << err;
  }
}

// The dump's archive cannot be read (/proc/self/mem: a regular file whose read fails with EIO):
// the game opens it and meets the read's error, as it does without the mod, never an archive
// rebuilt from no bytes. Once it can be read, the next open rebuilds it with the mod.
TEST_F(ModsFolder, AnArchiveThatCannotBeReadIsServedWithItsError) {
  std::error_code ec;
  // The form with an error code answers false on a system without /proc, where the other form
  // could throw.
  if (!fs::is_regular_file("/proc/self/mem", ec)) GTEST_SKIP() << "/proc/self/mem is not here";
  fs::create_symlink("/proc/self/mem", dump("G.pack"));
  write_bytes(content("m") / "G.pack/y", text_bytes("1"));
  set_mods({{"m", true}});
  testing::internal::CaptureStderr();
  const fs::path served = resolve_content_path("G.pack", dump("G.pack"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(served, dump("G.pack"));
  EXPECT_NE(err.find("W mods: G.pack could not be rebuilt (it cannot be read)\n"), std::string::npos) << err;
  // No file may be left under the cache name, or a later start could take it for a finished
  // archive.
  EXPECT_FALSE(fs::exists(cache_file_path("G.pack")));
  Bytes bytes;
  EXPECT_EQ(ks::platform::read_whole_file(served, bytes), EIO);
  // Removes the link and not what it leads to. Without this step the write below would go through
  // the link instead of making a new file.
  fs::remove(dump("G.pack"));
  write_bytes(dump("G.pack"), make_sarc({{"x", text_bytes("0")}}));
  // There is no apply_settings() in between: the failed attempt must not have been remembered, or
  // this call would still return the dump's path.
  const fs::path later = resolve_content_path("G.pack", dump("G.pack"));
  EXPECT_EQ(later, cache_file_path("G.pack"));
  const auto m = members_of(read_bytes(later));
  EXPECT_EQ(m.at("x"), text_bytes("0"));
  EXPECT_EQ(m.at("y"), text_bytes("1"));
}

TEST_F(ModsFolder, RebuildRefusesHugeDecodedSizes) {
  Bytes fake = yaz0_compress(make_sarc({{"x", text_bytes("0")}}));
  // The four bytes after the magic hold the decoded size, high byte first. Only the announcement
  // is changed and the packed data stays small, so the refusal has to come from the header.
  write_be32(fake.data() + 4, 0x20000000);  // announces 512 MiB
  std::vector<u8> out;
  std::string reason;
  EXPECT_FALSE(rebuild_archive(fake, {}, out, reason));
  EXPECT_FALSE(reason.empty());
  // The short form has no way to report a reason, so on refusal it gives back the bytes it was
  // handed.
  EXPECT_EQ(rebuild_archive(fake, {}), fake);
  // Bytes that are not SARC come back as they are.
  const Bytes other = yaz0_compress(text_bytes("not an archive"));
  EXPECT_EQ(rebuild_archive(other, {content("m")}), other);
}

#ifdef KS_TEST_PLUGIN
// Adds two mods to the folders: "plug" with a real library and "broken" with a text file under the
// library's name. Neither is switched on until a case calls set_mods.
class ModsPlugin : public ModsFolder {
 protected:
  void SetUp() override {
    // Has to come first, as it sets the mods folder that the copies below go into.
    ModsFolder::SetUp();
    setenv("KS_NO_MSGBOX", "1", 1);
    // The cases read and write guest addresses through the plug-in interface, so the memory behind
    // them has to be reserved before the first access.
    ks::mem::reserve_guest_memory();
    fs::create_directories(mod("plug"));
    fs::copy_file(KS_TEST_PLUGIN, mod("plug/plugin.dll"));
    fs::create_directories(mod("broken"));
    ks::test::write_text(mod("broken/plugin.dll"), "not a library");
  }
  static u32 word(u32 address) { return api_read_u32(address); }
};

TEST_F(ModsPlugin, CallbacksFollowTheModSwitch) {
  set_mods({{"plug", true}});
  testing::internal::CaptureStderr();
  start();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[mod testplug] hello from the plug-in"), std::string::npos);
  EXPECT_NE(err.find("mods: plug: plugin started (returned -1)"), std::string::npos);
  EXPECT_NE(err.find("plug/plugin.dll"), std::string::npos);  // the full path before loading
  // 0x3F800000 is the bit pattern of the float 1.0, here read back as a whole number.
  EXPECT_EQ(word(0x1000000C), 0x3F800000u);
  on_tick();
  on_tick();
  EXPECT_EQ(word(0x10000000), 2u);
  EXPECT_EQ(word(0x10000004), 2u);
  // Two ticks ran, but a callback registered during the first is not called until the second, so
  // its counter stands at 1 while the other two stand at 2.
  EXPECT_EQ(word(0x10000008), 1u);  // registered inside the first tick's callback
  EXPECT_EQ(api_tick_count(), 2u);
  set_mods({{"plug", false}});
  // The switch takes effect at the next tick, with no apply_settings() and no restart; the
  // counters must stay at 2, 2 and 1.
  on_tick();
  on_tick();
  // The one registered inside a callback belongs to the mod too and stops with it.
  EXPECT_EQ(word(0x10000000), 2u);
  EXPECT_EQ(word(0x10000004), 2u);
  EXPECT_EQ(word(0x10000008), 1u);
  testing::internal::CaptureStderr();
  set_mods({{"plug", true}});
  on_tick();
  // Switching the mod back on resumes the callbacks it already has. A second start would print the
  // line again and could register them twice; instead one tick takes the counters from 2 to 3 and
  // from 1 to 2.
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("plugin started"), std::string::npos);
  EXPECT_EQ(word(0x10000000), 3u);
  EXPECT_EQ(word(0x10000008), 2u);
}

TEST_F(ModsPlugin, BrokenLibraryWarnsOncePerProcess) {
  testing::internal::CaptureStderr();
  // The mod is switched on three times, and each of those ticks is a chance to try the library
  // again and repeat the warning.
  for (bool on : {true, false, true, false, true}) {
    set_mods({{"broken", on}});
    on_tick();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string line = "mods: broken: plugin.dll could not be loaded (or has no kestrel_mod_init)";
  // Has to stop the case when the line is missing, because the comparison below also holds when
  // neither search finds anything.
  ASSERT_NE(err.find(line), std::string::npos);
  EXPECT_EQ(err.find(line), err.rfind(line));
}

TEST_F(ModsPlugin, MemorySlotsAtRegionEnds) {
  const u32 last = 0x4FFFFFFF;  // the last byte of MEM2
  EXPECT_TRUE(api_is_valid(last, 1));
  // Two bytes from here would reach 0x50000000, one past the end, so the whole range counts and
  // not just its first byte.
  EXPECT_FALSE(api_is_valid(last, 2));
  api_write_u8(last, 0xAB);
  EXPECT_EQ(api_read_u8(last), 0xAB);
  // The first byte is valid and holds 0xAB, but a read that runs over the end gives 0 as a whole
  // and not a part of the value.
  EXPECT_EQ(api_read_u16(last), 0u);
  // This address lies in no region: a read gives 0 and a request for a host pointer gives null, so
  // a plug-in must test the pointer before using it.
  EXPECT_EQ(api_read_u32(0x01000000), 0u);
  EXPECT_EQ(api_host_pointer(0x01000000), nullptr);
  // Writing 1.0 as a float and reading it back as a word shows that both calls agree on the byte
  // order in guest memory.
  api_write_f32(0x10000100, 1.0f);
  EXPECT_EQ(api_read_u32(0x10000100), 0x3F800000u);
  EXPECT_EQ(mod_api().version, 1);
}
#endif
}  // namespace
