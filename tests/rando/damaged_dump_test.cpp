// sfhd_rando on the miniature game after a good run: a damaged dump file, or one whose read
// fails, ends the run with a non-zero status and its cause on the console, and every file of
// the earlier copy keeps its bytes; a run killed while copying a large file leaves no file cut short, and the next run
// completes the copy.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "command/CopyRecord.h"
#include "command/RandoSession.h"
#include "platform/utf8_path.h"
#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/rando_child.h"
#include "support/rando_demo.h"
#include "support/temp_dir.h"
#include "utility/string.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kFailure = "An error has occured! See the error log for details.";
constexpr int kRunError = 2;

ks::test::ChildResult run(const fs::path& folder, ks::test::ChildOptions options = {},
                          const fs::path& program = TSFHDR_RANDO) {
  options.cwd = folder;
  options.home = folder / "home";
  options.timeout_seconds = 300;
  return ks::test::run_child(program, options);
}

// The miniature game, its settings and the copy in folder/out.
void prepare(const fs::path& folder) {
  std::string error;
  ASSERT_TRUE(rando_demo::writeDemo(folder, error)) << error;
  ASSERT_TRUE(rando_demo::configure(folder, folder / "out", {"seed: FaultSeed"}, error)) << error;
}

std::vector<std::string> leftovers(const fs::path& out) {
  std::vector<std::string> found;
  for (const auto& [name, bytes] : fixtures::filesBelow(out))
    if (name.find(".sfhd_partial") != std::string::npos || name.find(".tmp.") != std::string::npos)
      found.push_back(name);
  return found;
}

TEST(DamagedDump, AFailedRunSaysWhyAndLeavesTheEarlierCopyAsItWas) {
  ks::test::TempDir dir;
  prepare(dir.path());
  const fs::path dump = dir / "dump", out = dir / "out";
  {
    const auto good = run(dir.path());
    ASSERT_EQ(good.exit_code, 0) << good.out << ks::test::read_text(dir / "Error Log.txt");
  }
  const auto copy = fixtures::filesBelow(out);
  ASSERT_GT(copy.size(), 10u);
  const auto half = [](const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); };

  struct Case {
    const char* what;
    const char* file;  // in the dump
    std::function<void(const fs::path&)> damage;
    std::string cause;  // the line after the failure text
  };
  const Case cases[] = {
      {"truncated pack", "content/Common/Pack/permanent_2d_UsEnglish.pack",
       [&](const fs::path& f) { fixtures::writeAll(f, half(fixtures::readAll(f))); },
       "Could not parse SARC of content/Common/Pack/permanent_2d_UsEnglish.pack"},
      {"truncated Yaz0", "content/Common/Layout/Title_00.szs",
       [&](const fs::path& f) { fixtures::writeAll(f, half(fixtures::readAll(f))); },
       "Could not decompress the Yaz0 data content/Common/Layout/Title_00.szs@YAZ0"},
      {"junk RPX", "code/ostra.rpx", [](const fs::path& f) { fixtures::writeAll(f, std::string(4096, '\x5a')); },
       "Could not unpack the RPX code/ostra.rpx@RPX"},
      // The chart list inside its nested archives zeroed, the archives around it whole.
      {"zeroed chart list", "content/Common/Misc/Misc.szs",
       [&](const fs::path& f) {
         ks::test::TempDir scratch;
         RandoSession session;
         ASSERT_TRUE(session.init(dump, scratch / "out"));
         session.openEntry("content/Common/Misc/Misc.szs@YAZ0@SARC@Misc.bfres@BFRES@cmapdat.bin")
             .queueEdit([](RandoSession*, FileType* file) {
               auto* raw = dynamic_cast<RawFile*>(file);
               if (raw == nullptr) return editFailed("the test edit failed");
               raw->data.str(std::string(raw->data.str().size(), '\0'));
               return editDone();
             });
         ASSERT_TRUE(session.repackAll());
         fixtures::writeAll(f, fixtures::readAll(scratch / "out/content/Common/Misc/Misc.szs"));
       },
       "The chart list content/Common/Misc/Misc.szs@YAZ0@SARC@Misc.bfres@BFRES@cmapdat.bin@CHARTS holds no charts: "
       "the dump's game data is damaged"},
      // A folder where the file belongs cannot be read on any system, whoever runs the test.
      {"unreadable file", "code/ostra.rpx",
       [](const fs::path& f) {
         fs::remove(f);
         fs::create_directories(f);
       },
       "Could not read code/ostra.rpx from the dump"},
  };
  // The damaged runs make another seed: a failed run that rewrote any file would change it.
  const auto setSeed = [&](const std::string& seed) {
    std::string config = ks::test::read_text(dir / "config.yaml");
    ks::test::write_text(dir / "config.yaml", rando_demo::replaceKey(config, "seed", "seed: " + seed));
  };
  setSeed("OtherFaultSeed");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dump / c.file;
    const std::string original = fixtures::readAll(file);
    c.damage(file);
    const auto result = run(dir.path());
    EXPECT_EQ(result.exit_code, kRunError) << result.out;
    EXPECT_NE(result.out.find(std::string(kFailure) + "\n" + c.cause), std::string::npos) << result.out;
    EXPECT_NE(ks::test::read_text(dir / "Error Log.txt").find(c.cause), std::string::npos);
    EXPECT_TRUE(fixtures::filesBelow(out) == copy) << "the earlier copy changed";
    EXPECT_EQ(leftovers(out), std::vector<std::string>());
    fs::remove_all(file);
    fixtures::writeAll(file, original);
  }

  // Mended, the dump gives the same copy again, and the other seed a copy of its own.
  setSeed("FaultSeed");
  const auto again = run(dir.path());
  ASSERT_EQ(again.exit_code, 0) << again.out;
  EXPECT_TRUE(fixtures::filesBelow(out) == copy);
  setSeed("OtherFaultSeed");
  const auto other = run(dir.path());
  ASSERT_EQ(other.exit_code, 0) << other.out;
  EXPECT_FALSE(fixtures::filesBelow(out) == copy) << "the two seeds make one copy, so the damaged runs prove nothing";
}

// An edit that cannot do what it was queued for fails the run: a dump file cut short (as an
// interrupted copy of a dump leaves it; its read is whole), or a data file of the randomizer
// whose read fails (each asset, a patch file, the custom symbols, the entrance table with cave
// entrances chosen). So do a name the copy would write that the data lacks (the area names
// emptied), an edit the game needs that finds nothing to change (one byte of the fairy island's
// or the tower's room changed) and a data file cut or emptied (the custom symbols, the logic
// files, the model's metadata, which ends with status 1 as the settings it belongs to do). The
// run ends with status 2, its cause names the file and why on the console and in the error log,
// and the earlier copy and its record keep their bytes. A colour mask is optional by design:
// without it the copy is made and the run says which colour it skipped.
TEST(DamagedDump, AnEditThatCannotBeMadeEndsTheRunNamingItsFileAndKeepsTheEarlierCopy) {
  ks::test::TempDir dir;
  prepare(dir.path());
  const fs::path out = dir / "out";
  {
    const auto good = run(dir.path());
    ASSERT_EQ(good.exit_code, 0) << good.out << ks::test::read_text(dir / "Error Log.txt");
  }
  const auto copy = fixtures::filesBelow(out);
  const std::string record = fixtures::readAll(out / kCopyRecordName);
  ASSERT_FALSE(record.empty());
  const std::string config = rando_demo::replaceKey(ks::test::read_text(dir / "config.yaml"), "seed", "seed: OtherFaultSeed");

  // The damage a row does to its file's bytes; without one, a file of the dump is cut to 4,800
  // bytes and a data file becomes a folder (its read fails).
  using Damage = std::function<std::string(std::string)>;
  struct Row {
    std::string file;                   // below the folder
    std::vector<std::string> settings;  // config lines the row needs
    std::string starts;                 // the cause, the line after the failure text, begins so
    std::string names;                  // and names the file
    Damage damage = nullptr;
    int status = kRunError;
  };
  const Damage emptied = [](const std::string&) { return std::string(); };
  // As an interrupted copy leaves a text file: cut at the line break before its middle.
  const Damage cutAtALine = [](const std::string& text) {
    const std::string half = text.substr(0, text.size() / 2);
    return half.substr(0, half.rfind('\n') + 1);
  };
  // The first line that begins with `line`, and with `entry` the lines up to the next entry, left out.
  const auto without = [](std::string line, bool entry = false) -> Damage {
    return [line, entry](std::string text) {
      const size_t at = text.find("\n" + line);
      EXPECT_NE(at, std::string::npos) << line;
      if (at == std::string::npos) return text;
      const size_t end = entry ? text.find("\n- ", at + 1) : text.find('\n', at + 1);
      return text.erase(at, end == std::string::npos ? std::string::npos : end - at);
    };
  };
  // One byte changed (XOR 0x5A), the one at `at`, or the first byte of `name` where it first
  // stands in the file.
  const auto flipped = [](std::optional<size_t> at, std::string name = {}) -> Damage {
    return [at, name](std::string bytes) {
      const size_t where = at ? *at : bytes.find(name);
      EXPECT_LT(where, bytes.size()) << name;
      if (where < bytes.size()) bytes[where] = char(bytes[where] ^ 0x5A);
      return bytes;
    };
  };
  // The entry of the item data whose English name is `name` left out, as a file of another
  // version of the data may lack it.
  const auto withoutItem = [](std::string name) -> Damage {
    return [name](std::string text) {
      const size_t at = text.find("- Names: {English: \"" + name + "\"");
      EXPECT_NE(at, std::string::npos) << name;
      if (at != std::string::npos) text.erase(at, text.find("\n- ", at) + 1 - at);
      return text;
    };
  };
  // One key line of the area `area` in world.yaml left out.
  const auto withoutAreaLine = [](std::string area, std::string line) -> Damage {
    return [area, line](std::string text) {
      const size_t at = text.find(line, text.find("- Name: \"" + area + "\"\n"));
      EXPECT_NE(at, std::string::npos) << area;
      if (at != std::string::npos) text.erase(at, line.size());
      return text;
    };
  };
  const std::string chests = "dump/content/Stage/Room.szs";
  std::vector<Row> rows = {
      {chests, {}, "Could not edit content/Stage/Room.szs: Offset 0x", "lies outside the data of content/Stage/Room.szs"},
      {"data/asm/patch_diffs/custom_funcs_diff.yaml", {}, "Could not read the patch file ", "custom_funcs_diff.yaml"},
      {"data/asm/custom_symbols.yaml", {}, "Could not read the custom symbols file ", "custom_symbols.yaml"},
      {"data/logic/entrance_shuffle_table.yaml", {"randomize_cave_entrances: Caves"},
       "Could not read the entrance table ", "entrance_shuffle_table.yaml"},
      // A name the copy would write that the data lacks: the hints would name no region.
      {"data/logic/area_names.yaml", {"path_hints: 2", "barren_hints: 2"}, "The area names file ",
       "\" display text for the region \"", emptied},
      // The edits the game needs: the fairy island's spawn (a softlock) and the tower's switches
      // (the free guardian order the logic takes). One byte of each room changed is enough.
      {"dump/content/Common/Stage/Qse_Room15.szs", {},
       "Could not edit content/Common/Stage/Qse_Room15.szs@YAZ0@SARC@Room15.bfres@BFRES@room.dzr@DZX: ",
       "fairy island spawn: found no spawn 1 to move", flipped(276)},
      {"dump/content/Common/Stage/Qtower_Room7.szs", {},
       "Could not edit content/Common/Stage/Qtower_Room7.szs@YAZ0@SARC@Room7.bfres@BFRES@room.dzr@DZX: ",
       "tower room switches: found no monument", flipped(std::nullopt, "Qmonu")},
      // With charts shuffled, an island's salvage point (the treasure answers to its chart).
      {"dump/content/Common/Stage/Qse_Room20.szs", {"randomize_charts: true"},
       "Could not edit content/Common/Stage/Qse_Room20.szs@YAZ0@SARC@Room20.bfres@BFRES@room.dzr@DZX: ",
       "found no salvage point to take the chart's slot", flipped(std::nullopt, "salv")},
      // The data files cut or emptied: the cause names the file and what it lacks.
      {"data/asm/custom_symbols.yaml", {}, "The custom symbols file ", "has no symbol \"", emptied},
      {"data/logic/item_data.yaml", {}, "The logic file ", "Unable to find key: ", cutAtALine},
      {"data/logic/world.yaml", {}, "The logic file ", "does not exist", cutAtALine},
      {"data/logic/macros.yaml", {}, "The logic file ", "\" is neither an item of \"", cutAtALine},
      // The permalink writes one bit per location before the logic is read: an input error.
      {"data/logic/location_data.yaml", {}, "The logic file ", "holds no list of locations", emptied, 1},
      // A key or an entry the data needs, left out of a file that still reads.
      {"data/logic/world.yaml", {}, "The logic file ", "; a hint region that ", without("  Hint Region:")},
      {"data/logic/world.yaml", {}, "The logic file ", "has no passage from \"Behind The Pond\" to ",
       without("- Name: \"Behind The Pond\"", true)},
      {"data/logic/location_data.yaml", {}, "Dungeon ", "has no set boss location", without("  Boss Location:")},
      {"data/logic/macros.yaml", {}, "The chart macro ", "\"Can Afford Chart Reading\" is neither an item of ",
       without("\"Can Afford Chart Reading\":")},
      {"data/logic/world.yaml", {}, "With every item the logic reaches no path to the location \"Hub - Chest 1\"",
       "may lack what leads there", [](std::string text) {
         const std::string from = "\"Hub - Chest 1\": \"Item_58\"";
         const size_t at = text.find(from);
         EXPECT_NE(at, std::string::npos);
         return at == std::string::npos ? text : text.replace(at, from.size(), "\"Hub - Chest 1\": \"Impossible\"");
       }},
      {"data/customizer/Pell/metadata.yaml", {}, "The model metadata file ", "has no key \"default_hero_colors\"",
       emptied, 1},
      // An entry or key the data lacks would make an item "Nothing", leave a dungeon's item out
      // of the pool or a hint name no place.
      {"data/logic/item_data.yaml", {}, "The item data file ", "has no item \"Sacred Shard 1\", which the item pool names",
       withoutItem("Sacred Shard 1")},
      {"data/logic/item_data.yaml", {}, "The item data file ",
       "has no item \"Beta Dungeon Map\" whose \"Map Dungeon\" is the dungeon \"Beta Dungeon\"",
       withoutItem("Beta Dungeon Map")},
      {"data/logic/world.yaml", {"item_hints: 4"}, "The world file ",
       "of the location \"Hub - Chest ", withoutAreaLine("Hub", "  Island: \"Isle 44\"\n")},
  };
  for (const char* asset : {"iconTex.tga", "Title.dds", "Subtitle.dds", "SubtitleMask.dds", "KeyBag.dds", "StatueIcon.dds",
                            "StatueIconShadow.dds"})
    rows.push_back({std::string("data/assets/") + asset, {}, "Could not edit ", "Could not read "});
  rows.push_back({"data/assets/KeyChest.dds", {"chest_type_matches_contents: true"}, "Could not edit ", "Could not read "});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    std::string settings = config;
    for (const std::string& line : row.settings)
      settings = rando_demo::replaceKey(settings, line.substr(0, line.find(':')), line);
    ks::test::write_text(dir / "config.yaml", settings);
    const fs::path file = dir / row.file;
    const std::string original = fixtures::readAll(file);
    ASSERT_FALSE(original.empty());
    if (row.damage) {
      fixtures::writeAll(file, row.damage(original));
    } else if (row.file == chests) {
      ASSERT_GT(original.size(), 4800u);
      fixtures::writeAll(file, original.substr(0, 4800));
    } else {
      // A folder where the file belongs cannot be read on any system, whoever runs the test.
      fs::remove(file);
      fs::create_directories(file);
    }
    const auto result = run(dir.path());
    const std::string log = ks::test::read_text(dir / "Error Log.txt");
    EXPECT_EQ(result.exit_code, row.status) << result.out;
    const auto at = result.out.find(std::string(kFailure) + "\n");
    ASSERT_NE(at, std::string::npos) << result.out;
    const std::string cause = result.out.substr(at + std::strlen(kFailure) + 1,
                                                result.out.find('\n', at + std::strlen(kFailure) + 1) -
                                                    (at + std::strlen(kFailure) + 1));
    EXPECT_EQ(cause.rfind(row.starts, 0), 0u) << cause;
    EXPECT_NE(cause.find(row.names), std::string::npos) << cause;
    EXPECT_NE(cause.find(row.file.substr(row.file.rfind('/') + 1)), std::string::npos) << cause;
    EXPECT_NE(log.find(cause), std::string::npos) << log;
    EXPECT_TRUE(fixtures::filesBelow(out) == copy) << "the earlier copy changed";
    EXPECT_EQ(fixtures::readAll(out / kCopyRecordName), record);
    EXPECT_EQ(leftovers(out), std::vector<std::string>());
    fs::remove_all(file);
    fixtures::writeAll(file, original);
  }

  // Without its colour mask, or without the model's default for it, the chosen colour is
  // skipped, which the run says, and the copy is made.
  ks::test::write_text(dir / "config.yaml", config);
  const fs::path metadata = dir / "data/customizer/Pell/metadata.yaml";
  const std::string metadataText = ks::test::read_text(metadata);
  const struct {
    std::function<void()> damage;
    std::string note;
  } optional[] = {
      {[&] { ks::test::write_text(metadata, without("  Hair:")(metadataText)); },
       // The folder is named with each system's separator.
       "metadata.yaml\" gives Hair no default colour. Will skip recoloring Hair"},
      {[&] {
         ks::test::write_text(metadata, metadataText);
         fs::remove(dir / "data/customizer/Pell/color_masks/heroHair_herotex_mask.bftex");
       },
       "Could not open heroHair_herotex_mask.bftex mask file. Will skip recoloring Hair"},
  };
  for (const auto& row : optional) {
    SCOPED_TRACE(row.note);
    row.damage();
    const auto skipped = run(dir.path());
    ASSERT_EQ(skipped.exit_code, 0) << skipped.out << ks::test::read_text(dir / "Error Log.txt");
    const auto noted = skipped.out.find("Skipped an optional edit of content/Common/Pack/permanent_3d.pack@SARC@");
    ASSERT_NE(noted, std::string::npos) << skipped.out;
    EXPECT_NE(skipped.out.find(row.note, noted), std::string::npos) << skipped.out;
    EXPECT_NE(ks::test::read_text(dir / "Error Log.txt").find(row.note), std::string::npos);
  }
  EXPECT_FALSE(fixtures::filesBelow(out) == copy);
}

#ifndef _WIN32
// A dump file whose read fails (a link to /proc/self/mem, a regular file whose read at offset
// 0 fails with EIO, as a failing disk's does): the run fails naming the file and the system's
// error, and writes nothing; the earlier copy and its record keep their bytes.
TEST(DamagedDump, ADumpFileWhoseReadFailsEndsTheRunNamingItAndKeepsTheEarlierCopy) {
  const fs::path failing = "/proc/self/mem";
  std::error_code ec;
  if (!fs::is_regular_file(failing, ec)) GTEST_SKIP() << failing << " is not here";
  ks::test::TempDir dir;
  prepare(dir.path());
  const fs::path dump = dir / "dump", out = dir / "out";
  // A file no seed opens: the run only copies it.
  const std::string plain = "content/Common/Extra/plain.bin";
  fixtures::writeAll(dump / plain, "copied as it is");
  {
    const auto good = run(dir.path());
    ASSERT_EQ(good.exit_code, 0) << good.out << ks::test::read_text(dir / "Error Log.txt");
  }
  const auto copy = fixtures::filesBelow(out);
  const std::string record = fixtures::readAll(out / ".sfhd_copy_record");
  ASSERT_FALSE(record.empty());
  ASSERT_EQ(copy.count(plain), 1u);

  struct Row {
    std::string file;  // in the dump
    int status;
    std::string told;  // in the output and the error log
  };
  const Row rows[] = {
      {"code/ostra.rpx", kRunError, "Could not read code/ostra.rpx from the dump: Input/output error"},
      {plain, kRunError, plain + " to the output: Input/output error"},
      {"content/Common/Layout/Title_00.szs", kRunError,
       "Could not read content/Common/Layout/Title_00.szs from the dump: Input/output error"},
      {"meta/meta.xml", 1, "meta.xml: Input/output error"},
  };
  std::string config = ks::test::read_text(dir / "config.yaml");
  ks::test::write_text(dir / "config.yaml", rando_demo::replaceKey(config, "seed", "seed: OtherFaultSeed"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const fs::path file = dump / row.file;
    const std::string original = fixtures::readAll(file);
    fs::remove(file);
    fs::create_symlink(failing, file);
    const auto result = run(dir.path());
    const std::string log = ks::test::read_text(dir / "Error Log.txt");
    EXPECT_EQ(result.exit_code, row.status) << result.out;
    EXPECT_NE(result.out.find(row.told), std::string::npos) << result.out;
    EXPECT_NE(log.find(row.told), std::string::npos) << log;
    EXPECT_EQ(log.find("XML_ERROR_EMPTY_DOCUMENT"), std::string::npos) << log;
    EXPECT_TRUE(fixtures::filesBelow(out) == copy) << "the earlier copy changed";
    EXPECT_EQ(fixtures::readAll(out / ".sfhd_copy_record"), record);
    EXPECT_EQ(leftovers(out), std::vector<std::string>());
    fs::remove(file);
    fixtures::writeAll(file, original);
  }

  // Into an empty output folder: no copy is made, not even part of one.
  std::string error;
  ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "fresh", {"seed: FaultSeed"}, error)) << error;
  fs::remove(dump / plain);
  fs::create_symlink(failing, dump / plain);
  const auto fresh = run(dir.path());
  EXPECT_EQ(fresh.exit_code, kRunError) << fresh.out;
  EXPECT_NE(fresh.out.find(plain + " to the output: Input/output error"), std::string::npos) << fresh.out;
  for (const auto& [name, bytes] : fixtures::filesBelow(dir / "fresh"))
    EXPECT_TRUE(name.rfind("code/", 0) != 0 && name.rfind("content/", 0) != 0 && name.rfind("meta/", 0) != 0)
        << name << " was written";
  EXPECT_FALSE(fs::exists(dir / "fresh" / ".sfhd_copy_record"));
}
#endif

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> p(1 << 20), q(1 << 20);
  while (x && y) {
    x.read(p.data(), std::streamsize(p.size()));
    y.read(q.data(), std::streamsize(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
  }
  return x.eof() && y.eof();
}

TEST(DamagedDump, AKillDuringALargeCopyIsCompletedByTheNextRun) {
  ks::test::TempDir dir;
  prepare(dir.path());
  const fs::path big = "content/Movie/Large.bin";
  {
    // Large enough that its copy takes a while; no two blocks alike.
    std::ofstream f((fs::create_directories(dir / "dump" / big.parent_path()), dir / "dump" / big), std::ios::binary);
    std::vector<uint32_t> block(1 << 18);
    for (uint32_t b = 0; b < 96; ++b) {
      for (uint32_t i = 0; i < block.size(); ++i) block[i] = (b << 24) ^ (i * 2654435761u);
      f.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 4));
    }
  }
  const fs::path target = dir / "out" / big, partial = RandoSession::partialName(target);

  // Killed inside the large file's copy: its bytes written beside it, not yet flushed.
  bool killedInCopy = false;
  ks::test::ChildOptions options = rando_child::pausedAt(partial);
  options.on_out = {{rando_child::kPaused, [&](int pid) {
                       std::error_code ec;
                       killedInCopy = fs::file_size(partial, ec) > 0 && !ec;
                       ks::test::kill_child(pid);
                     }}};
  const auto killed = run(dir.path(), options, ks::test::self_executable());
  EXPECT_TRUE(killedInCopy) << killed.out << killed.err;
  EXPECT_NE(killed.exit_code, 0);
  // Whole or absent, never cut short.
  EXPECT_TRUE(!fs::exists(target) || sameFile(target, dir / "dump" / big));

  const auto second = run(dir.path());
  ASSERT_EQ(second.exit_code, 0) << second.out << ks::test::read_text(dir / "Error Log.txt");
  EXPECT_TRUE(sameFile(target, dir / "dump" / big));
  EXPECT_FALSE(fs::exists(partial));

  // A copy cut short by an older program (the file itself, at half its size) is copied again.
  fs::resize_file(target, fs::file_size(target) / 2);
  const auto third = run(dir.path());
  ASSERT_EQ(third.exit_code, 0) << third.out;
  EXPECT_TRUE(sameFile(target, dir / "dump" / big));
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.insert(ks::platform::path_utf8(it->path().filename()));
  return names;
}

// The copy's files, its record (whose times follow the files rewritten) and lock left out.
std::map<std::string, std::string> copiedFiles(const fs::path& out) {
  auto files = fixtures::filesBelow(out);
  files.erase(kCopyRecordName);
  files.erase(RandoSession::kLockName);
  return files;
}

std::string absoluteName(const fs::path& path) {
  return escapeRecordPath(ks::platform::path_utf8(fs::absolute(path)));
}

// The logs of a run killed before its copy is in place are gone after the next run; a run record
// that names anything else (an earlier version's naming a dump file or a file outside the run's
// folders, or one whose NUL cuts a name short to a dump file's) removes none of it, and the run
// succeeds.
TEST(DamagedDump, TheRunRecordRemovesOnlyTheLogsOfAKilledRun) {
  ks::test::TempDir dir;
  prepare(dir.path());
  const fs::path dump = dir / "dump", out = dir / "out";
  {
    const auto good = run(dir.path());
    ASSERT_EQ(good.exit_code, 0) << good.out << ks::test::read_text(dir / "Error Log.txt");
  }
  const auto logs = namesIn(dir / "logs");
  ASSERT_EQ(logs.size(), 2u);
  const auto copy = copiedFiles(out);
  {
    // Another seed, killed once its logs are written and a file of its copy is staged.
    const std::string config = ks::test::read_text(dir / "config.yaml");
    ks::test::write_text(dir / "config.yaml", rando_demo::replaceKey(config, "seed", "seed: KilledSeed"));
    bool paused = false;
    ks::test::ChildOptions options = rando_child::pausedAt(RandoSession::partialName(out / "code/ostra.rpx"));
    options.on_out = {{rando_child::kPaused, [&](int pid) {
                         paused = true;
                         ks::test::kill_child(pid);
                       }}};
    const auto killed = run(dir.path(), options, ks::test::self_executable());
    ASSERT_TRUE(paused) << killed.out << killed.err;
    EXPECT_GT(namesIn(dir / "logs").size(), logs.size()) << "the killed run wrote no log";
    ks::test::write_text(dir / "config.yaml", config);
  }
  const auto next = run(dir.path());
  ASSERT_EQ(next.exit_code, 0) << next.out << ks::test::read_text(dir / "Error Log.txt");
  EXPECT_EQ(namesIn(dir / "logs"), logs);
  EXPECT_TRUE(copiedFiles(out) == copy);

  fixtures::writeAll(dir / "outside.txt", "no file of the run");
  const auto before = fixtures::filesBelow(dump);
  struct Case {
    const char* what;
    std::string record;
  } cases[] = {
      {"a dump file", "sfhd_rando run record 1\n" + absoluteName(dump / "meta/meta.xml") + "\n"},
      {"a file outside every folder of the run", "sfhd_rando run record 1\n" + absoluteName(dir / "outside.txt") + "\n"},
      {"a NUL that cuts the name short to a dump file's",
       "sfhd_rando run record 1\n" + absoluteName(dump / "code/ostra.rpx") + "%00.txt\n"},
      {"a dump file by absolute name in the current version",
       "sfhd_rando run record 2\nfolder 0 0\n1 1 0 0 " + absoluteName(dump / "meta/meta.xml") + "\nend\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::writeAll(out / RandoSession::kRunRecordName, c.record);
    const auto result = run(dir.path());
    EXPECT_EQ(result.exit_code, 0) << result.out << ks::test::read_text(dir / "Error Log.txt");
    EXPECT_TRUE(fixtures::filesBelow(dump) == before) << "the dump changed";
    EXPECT_EQ(fixtures::readAll(dir / "outside.txt"), "no file of the run");
    EXPECT_EQ(namesIn(dir / "logs"), logs);
    EXPECT_FALSE(fs::exists(out / RandoSession::kRunRecordName));
  }
}

// The randomizer writes both logs before it checks the dump: a run that fails removes the logs it
// made (those its run record names) through the logs folder, never a log of that name from
// before (the same seed's, which it wrote again), and keeps its error log with the cause.
TEST(DamagedDump, AFailedRunRemovesTheLogsItMadeAndKeepsItsErrorLog) {
  struct Row {
    const char* what;
    bool made_first;  // a good run of FaultSeed first
    const char* seed;
    bool dump_gone;  // else a pack of the dump cut short
    int status;
    const char* cause;  // in the error log
  } rows[] = {
      {"a first run without its dump folder", false, "FaultSeed", true, 1, "Invalid base path: "},
      {"another seed without the dump folder, after a seed was made", true, "OtherSeed", true, 1,
       "Invalid base path: "},
      {"another seed whose dump has a pack cut short, after a seed was made", true, "OtherSeed", false, kRunError,
       "Could not parse SARC of content/Common/Pack/permanent_2d_UsEnglish.pack"},
      // Not a fault of the old code: the made seed's logs, which the failed rerun wrote again, stay.
      {"the same seed without the dump folder, after it was made", true, "FaultSeed", true, 1, "Invalid base path: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ks::test::TempDir dir;
    prepare(dir.path());
    if (row.made_first) {
      const auto good = run(dir.path());
      ASSERT_EQ(good.exit_code, 0) << good.out << ks::test::read_text(dir / "Error Log.txt");
    }
    const auto logs = namesIn(dir / "logs");
    ASSERT_EQ(logs.size(), row.made_first ? 2u : 0u);
    const std::string config = ks::test::read_text(dir / "config.yaml");
    ks::test::write_text(dir / "config.yaml", rando_demo::replaceKey(config, "seed", std::string("seed: ") + row.seed));
    if (row.dump_gone) {
      fs::rename(dir / "dump", dir / "dump gone");
    } else {
      const fs::path pack = dir / "dump/content/Common/Pack/permanent_2d_UsEnglish.pack";
      const std::string bytes = fixtures::readAll(pack);
      fixtures::writeAll(pack, bytes.substr(0, bytes.size() / 2));
    }
    const auto failed = run(dir.path());
    EXPECT_EQ(failed.exit_code, row.status) << failed.out;
    EXPECT_NE(failed.out.find(kFailure), std::string::npos) << failed.out;
    EXPECT_EQ(namesIn(dir / "logs"), logs) << failed.out;
    const std::string error_log = ks::test::read_text(dir / "Error Log.txt");
    EXPECT_NE(error_log.find(row.cause), std::string::npos) << error_log;
  }
}

// A dump file under a name the run gives its own files while it writes them is refused at the
// start, naming it, also into a new output folder; without it the same folders make a copy. A
// copy record that names a path longer than the system allows counts as no record.
TEST(DamagedDump, NeitherADumpNameOfTheRunsFilesNorATooLongRecordNameStopsEveryRun) {
  ks::test::TempDir dir;
  prepare(dir.path());
  const fs::path dump = dir / "dump", out = dir / "out";
  const fs::path clash = dump / "meta/meta.xml.sfhd_partial";
  fixtures::writeAll(clash, "a file of the dump");
  const auto before = fixtures::filesBelow(dump);
  for (int i = 0; i < 2; ++i) {
    const auto refused = run(dir.path());
    EXPECT_EQ(refused.exit_code, 1) << refused.out;
    const auto at = refused.out.find(std::string(kFailure) + "\nThe game dump holds ");
    ASSERT_NE(at, std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("meta.xml.sfhd_partial", at), std::string::npos) << refused.out;
    EXPECT_TRUE(fs::is_empty(out)) << "the refused run made a file in the new output folder";
    EXPECT_TRUE(fixtures::filesBelow(dump) == before);
  }
  fs::remove(clash);
  const auto good = run(dir.path());
  ASSERT_EQ(good.exit_code, 0) << good.out << ks::test::read_text(dir / "Error Log.txt");
  const auto copy = copiedFiles(out);

  CopyRun named;
  auto record = readCopyRecord(out, &named);
  ASSERT_TRUE(record.has_value());
  (*record)["content/" + std::string(300, 'n') + ".szs"] = record->begin()->second;
  fixtures::writeAll(out / kCopyRecordName, formatCopyRecord(*record, named));
  for (int i = 0; i < 2; ++i) {
    const auto again = run(dir.path());
    ASSERT_EQ(again.exit_code, 0) << again.out << ks::test::read_text(dir / "Error Log.txt");
  }
  EXPECT_TRUE(copiedFiles(out) == copy);
}
}  // namespace
