// sfhd_rando itself on the miniature logic data: a seed is generated and both logs written,
// and nothing in the generation reports an error. Without a dump the run then stops at the
// dump check, which is the only failure it may log.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "filetypes/bfres.h"
#include "filetypes/sarc.h"
#include "filetypes/yaz0.h"
#include "fill_support.hpp"
#include "support/child_process.h"
#include "filetypes/wiiurpx.h"
#include "support/builders.h"
#include "support/format_builders.h"
#include "filetypes/charts.h"
#include "filetypes/dzx.h"
#include "filetypes/elf.h"
#include "filetypes/events.h"
#include "filetypes/jpc.h"
#include "filetypes/msbt.h"
#include "filetypes/bflim.h"
#include "filetypes/bflyt.h"
#include "filetypes/util/elfUtil.h"
#include "tweaks/dump_tree.h"
#include "tweaks/game_module.h"
#include "tweaks/screen_dump_fixture.h"
#include "tweaks/tweak_data.h"
#include "tweaks/edit_support.h"
#include "tweaks/code_edits.h"
#include "tweaks/item_edits.h"
#include "tweaks/stage_edits.h"
#include "tweaks/module_tweaks.h"
#include "tweaks/message_edits.h"
#include "tweaks/title_edits.h"
#include "utility/color.h"
#include "support/file_bytes.h"
#include "support/rando_demo.h"
#include "platform/folder_walk.h"
#include "logic/game_item.hpp"
#include "logic/islands.hpp"
#include "seedgen/seed_name.h"
#include "text_replacements/text_replacements.h"

namespace {
namespace fs = std::filesystem;

using rando_demo::replaceKey;

// Starts the built program as a child process with the given folder as its working directory and a
// home folder inside it, so what it reads and writes by relative path stays in the test's own
// folder. The result carries the exit code and the captured output, and a run that hangs ends
// after 120 seconds.
ks::test::ChildResult runRando(const fs::path& folder) {
    ks::test::ChildOptions options;
    options.cwd = folder;
    options.home = folder / "home";
    options.timeout_seconds = 120;
    return ks::test::run_child(TSFHDR_RANDO, options);
}

using rando_demo::writeGameData;

// Goes through two starts of the program. The first produces the default config.yaml and
// preferences.yaml, which the test then edits; the second is the run being checked. It needs a
// dump folder that exists but is empty, so that generation completes and the failure comes from
// the dump check and from nothing before it.
TEST(RandoProgram, MiniatureDataGeneratesASeedAndWritesBothLogs) {
    ks::test::TempDir dir;
    fill_test::writeMiniature(dir.path());
    writeGameData(dir.path());
    ks::test::write_text(dir / "data/customizer/Pell/metadata.yaml",
                         "default_hero_colors:\n  Hair: FF0000\ndefault_casual_colors:\n  Shirt: 00FF00\n");
    ks::test::write_text(dir / "data/customizer/Pell/color_presets.yaml", "{}\n");
    runRando(dir.path());  // writes the default files
    std::string config = ks::test::read_text(dir / "config.yaml");
    // replaceKey swaps the whole line of a key, so the replacement repeats the key. The edited
    // text is written back before the second start, since the program takes its settings from the
    // file.
    config = replaceKey(config, "starting_gear", "starting_gear: None");
    config = replaceKey(config, "starting_hcs", "starting_hcs: 8");
    ks::test::write_text(dir / "config.yaml", config);
    // A folder stands in for the dump: the session opens, and the dump check fails after the logs.
    fs::create_directories(dir / "dump");
    std::string preferences = ks::test::read_text(dir / "preferences.yaml");
    preferences = replaceKey(preferences, "gameBaseDir", "gameBaseDir: " + rando_demo::yamlPath(dir / "dump"));
    preferences = replaceKey(preferences, "outputDir", "outputDir: " + rando_demo::yamlPath(dir / "out"));
    ks::test::write_text(dir / "preferences.yaml", preferences);
    // The first start may have logged errors of its own. Removing its log means that the searches
    // below see the second run's lines alone.
    fs::remove(dir / "Error Log.txt");

    const auto result = runRando(dir.path());
    EXPECT_EQ(result.exit_code, 1);  // the dump check: an input that cannot be used
    EXPECT_NE(result.out.find("Building World"), std::string::npos) << result.out;
    // Both logs were written, and the failed run took them out again: they name no world on disk.
    const std::string log = ks::test::read_log(dir / "Error Log.txt");
    // The two expected lines tell that each log was taken out again. The loop after them checks
    // the same on disk: logs/ itself must still exist, because directory_iterator throws on a
    // missing folder, and each entry found in it is reported as a failure of its own.
    EXPECT_NE(log.find(" Spoiler Log.txt\", the log of a seed the copy does not hold"), std::string::npos) << log;
    EXPECT_NE(log.find(" Non-Spoiler Log.txt\", the log of a seed the copy does not hold"), std::string::npos) << log;
    for (const auto& e : fs::directory_iterator(dir / "logs")) ADD_FAILURE() << "left in logs/: " << e.path();
    EXPECT_EQ(log.find("Unknown Boss Location"), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed to load"), std::string::npos) << log;
    EXPECT_EQ(log.find("Encountered FillError"), std::string::npos) << log;
    EXPECT_EQ(log.find("Encountered WorldLoadingError"), std::string::npos) << log;
}

// Reads a file as raw bytes. Binary mode keeps line ends untranslated, which matters because the
// results are compared byte for byte and parsed as archives. A file that cannot be opened reads as
// an empty string, so the caller sees a difference or a failed load rather than an exception.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
using fixtures::members;
using fixtures::sarcOf;
// Packs or unpacks a string through the stream interface of the YAZ0 functions. Decoding records a
// test failure on bad input but still returns whatever was written, so a caller goes on with
// possibly empty bytes.
std::string yaz0(const std::string& data, bool encode) {
    std::stringstream in(data), out;
    if (encode) (void)yaz0Encode(in, out);
    else EXPECT_EQ(yaz0Decode(in, out), YAZ0Error::NONE);
    return out.str();
}
// The innermost file of a copy's archive: "<archive>" then member names, each of a SARC
// (inside YAZ0 when the name ends in ".szs") or, for ".bfres", an embedded file.
std::string nested(const fs::path& file, const std::vector<std::string>& names) {
    // The loop below opens one container per member name, and the name reached last decides how
    // the bytes are read. For "X.pack" with {"message_msbt.szs", "message.msbt"}, the pack is read
    // as a SARC, its member is then decompressed because of ".szs" and read as a SARC again, and
    // the bytes of message.msbt come back.
    std::string bytes = readAll(file);
    std::string name = file.filename().string();
    for (const std::string& member : names) {
        // The test is on the container's name, not the member's, so a ".szs" given as the last
        // name is returned still compressed. The colour test relies on the same split: it fetches
        // Hero.szs from the pack and decodes it itself.
        if (name.ends_with(".szs")) bytes = yaz0(bytes, false);
        if (name.ends_with(".bfres")) {
            FileTypes::resFile res;
            std::istringstream in(bytes);
            EXPECT_EQ(res.load(in), FRESError::NONE) << name;
            std::string out;
            EXPECT_TRUE(res.embeddedFileData(member, out)) << member;
            bytes = out;
        } else {
            const auto all = members(bytes);
            const auto it = all.find(member);
            // EXPECT does not stop the function, so a missing member is replaced by empty bytes
            // instead of reading through the end iterator. The steps after it then fail on the
            // empty input and add their own messages.
            EXPECT_NE(it, all.end()) << member;
            bytes = it == all.end() ? std::string() : it->second;
        }
        name = member;
    }
    return bytes;
}
// Returns the raw bytes of each record with the given four-letter tag, in the order entitiesByType
// gives them, which the tests index by position. The bytes are copied out because the entity
// pointers belong to the local DZXFile, which ends with the function.
std::vector<std::string> recordsOf(const std::string& dzxBytes, const std::string& tag) {
    FileTypes::DZXFile dzx;
    std::stringstream in(dzxBytes);
    EXPECT_EQ(dzx.load(in), DZXError::NONE);
    std::vector<std::string> out;
    for (const DZXEntity* e : dzx.entitiesByType(tag)) out.push_back(e->data);
    return out;
}
// A file of the copy by its dump path ("a.pack@SARC@b.szs") and the members inside it.
std::string inCopy(const fs::path& out, const std::string& archive, std::vector<std::string> inner) {
    const auto at = archive.find("@SARC@");
    if (at == std::string::npos) return nested(out / archive, inner);
    inner.insert(inner.begin(), archive.substr(at + 6));
    return nested(out / archive.substr(0, at), inner);
}
// Gives the bytes of a room's room.dzr. The number is written without padding, so room 2 is looked
// up as Room2.bfres inside its archive, while the archive's own path comes from roomArchivePath.
std::string roomFile(const fs::path& out, const std::string& stage, int room) {
    const std::string r = std::to_string(room);
    return inCopy(out, rando_demo::roomArchivePath(stage, room), {"Room" + r + ".bfres", "room.dzr"});
}
// The same for a file of the stage archive, such as stage.dzs or event_list.dat, which sits
// embedded in Stage.bfres.
std::string stageFile(const fs::path& out, const std::string& stage, const std::string& file) {
    return inCopy(out, rando_demo::stageArchivePath(stage), {"Stage.bfres", file});
}

// The lines of an error log that tell of a failure; a clean run has none (and may have no log).
std::vector<std::string> failureLines(const fs::path& log) {
    std::vector<std::string> out;
    // A missing log counts as clean, since the callers remove the log before the run and a run
    // without errors need not create one.
    if (!fs::exists(log)) return out;
    std::istringstream in(ks::test::read_text(log));
    for (std::string line; std::getline(in, line);)
        for (const char* mark : {"Not applying", "MISSING_", "missing message", "is not defined", "Error::", "Encountered",
                                 "Unable to open", "Could not", "Failed"})
            if (line.find(mark) != std::string::npos) {
                // A line is kept once even if several marks occur in it: the break leaves the loop
                // over the marks and the reading goes on with the next line.
                out.push_back(line);
                break;
            }
    return out;
}
// Puts the lines into one text, so that a failed expectation prints them under each other.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Reads a 16-bit value with its low byte first: bytes 34 12 give 0x1234. The casts to uint8_t are
// needed because char may be signed, and a byte from 0x80 up would otherwise spread its sign bit
// over the high byte.
uint16_t le16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8)); }

// The whole run on a made-up dump with chosen colours: the copy's model textures carry them,
// the other files are the dump's, and a second run writes the same bytes.
TEST(RandoProgram, ChosenColoursReachTheCopysPlayerModel) {
    ks::test::TempDir dir;
    std::string error;
    ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
    const auto [bc1, bc3] = rando_demo::heroTextures();
    const fs::path dump = dir / "dump";
    runRando(dir.path());  // writes the default files
    // Keeps the default preferences as they were before any configuration. Each round writes them
    // back first, so the second run is configured from the same text as the first and differs in
    // its output folder alone.
    const std::string preferences = ks::test::read_text(dir / "preferences.yaml");
    std::vector<std::string> copies;
    for (int run = 0; run < 2; ++run) {
        const fs::path out = dir / ("out" + std::to_string(run));
        ks::test::write_text(dir / "preferences.yaml", preferences);
        ASSERT_TRUE(rando_demo::configure(dir.path(), out, {}, error)) << error;
        const auto result = runRando(dir.path());
        // Both the exit code and the printed text are checked. The signal is printed too, because
        // a crashed child leaves no error message of its own.
        ASSERT_EQ(result.exit_code, 0) << "signal " << result.signal << "\n" << result.out << result.err;
        ASSERT_EQ(result.out.find("An error has occured"), std::string::npos)
            << result.out << ks::test::read_log(dir / "Error Log.txt");
        copies.push_back(readAll(out / "content/Common/Pack/permanent_3d.pack"));
        for (const auto& e : fs::recursive_directory_iterator(dump)) {
            if (!e.is_regular_file()) continue;
            const fs::path rel = fs::relative(e.path(), dump);
            // The player model's pack is compared block by block at the end of the test, so it is
            // left out of the plain comparison. The rfind calls with position 0 that follow are
            // prefix tests, and they take out the folders that the tweaks write to.
            if (rel == "content/Common/Pack/permanent_3d.pack" || rel == "content/Stage/Room.szs") continue;
            // The files the tweaks change.
            if (rel.generic_string().rfind("code/", 0) == 0 || rel.generic_string().rfind("meta/", 0) == 0 ||
                rel.generic_string().rfind("content/Common/Layout/", 0) == 0 ||
                rel.generic_string().rfind("content/Common/Pack/permanent_2d_Us", 0) == 0 ||
                rel.generic_string().rfind("content/Common/Pack/szs_permanent", 0) == 0 ||
                rel.generic_string().rfind("content/Common/Pack/first_szs_permanent", 0) == 0 ||
                rel.generic_string().rfind("content/Common/Stage/", 0) == 0 || rel.generic_string().rfind("content/Common/Misc/", 0) == 0 ||
                rel.generic_string().rfind("content/Common/Particle/", 0) == 0)
                continue;
            // Whatever was not skipped above has to equal the dump byte for byte, so a tweak that
            // reaches a file outside the listed places fails here with that file's path.
            EXPECT_EQ(readAll(out / rel), readAll(e.path())) << rel;
        }
        if (run == 1) {
            for (const auto& e : fs::recursive_directory_iterator(dir / "out0")) {
                // The copy's own record is skipped since it holds file times, which differ between
                // two runs even when the contents agree.
                if (!e.is_regular_file() || e.path().filename() == ".sfhd_copy_record") continue;
                const fs::path rel = fs::relative(e.path(), dir / "out0");
                EXPECT_EQ(readAll(out / rel), readAll(e.path())) << "second run differs at " << rel;
            }
        }
    }
    // The pass after the item writers reached the copy: the new game starts on the spawn's
    // island, the final dungeon's gate and the hint sign have their messages, the return spawns,
    // reverse-door switches and the second quest's chart shift are in, and the notice names
    // only what is still missing.
    {
        // The module is stored compressed, so it is unpacked into a second stream, and the read
        // position is set to the start before the ELF is loaded from it. locateAddress then turns
        // a guest address into a section and an offset, through which single bytes are read.
        std::stringstream rpx(readAll(dir / "out0/code/ostra.rpx")), elfBytes;
        ASSERT_EQ(decompressRPX(rpx, elfBytes), RPXError::NONE);
        FileTypes::ELF elf;
        elfBytes.seekg(0);
        ASSERT_EQ(elf.load(elfBytes), ELFError::NONE);
        EXPECT_EQ(elfUtil::getU8(elf, elfUtil::locateAddress(elf, 0x025B508F)), 44);
        EXPECT_EQ(elfUtil::getU8(elf, elfUtil::locateAddress(elf, 0x025B50CB)), 44);
        EXPECT_EQ(elfUtil::getU8(elf, elfUtil::locateAddress(elf, 0x025B5093)), 0);
    }
    {
        FileTypes::MSBTFile messages;
        std::stringstream in(nested(dir / "out0/content/Common/Pack/permanent_2d_UsEnglish.pack",
                                    {"message_msbt.szs", "message.msbt"}));
        ASSERT_EQ(messages.load(in), LMSError::NONE);
        EXPECT_EQ(messages.messages.count("00851"), 1u);
        EXPECT_EQ(messages.messages.count("00847"), 1u);
    }
    size_t returnSpawns = 0;
    // Adds 1 for each spawn record whose byte 29 is 0x46. The length is tested first, and the &&
    // stops there for a record of another size, so byte 29 is read only where it exists.
    for (const std::string& spawn : recordsOf(roomFile(dir / "out0", "Qwarp11", 10), "PLYR"))
        returnSpawns += spawn.size() == 32 && uint8_t(spawn[29]) == 0x46;
    EXPECT_EQ(returnSpawns, 1u);
    EXPECT_EQ(recordsOf(roomFile(dir / "out0", "Qfirst", 13), "SCOB").size(), 1u);
    // Actors of the game data's classes: the sign, the skull and small pots, the ship, the
    // obstacles and the camera scene's trigger.
    {
        // Puts four bytes together with the high byte first, as the game's files store them: 75 7F
        // FF 10 becomes 0x757FFF10. In the actor records below, offset 8 follows the eight-byte
        // name, so the word there holds the actor's parameters.
        const auto be32At = [](const std::string& r, size_t at) {
            return uint32_t(uint8_t(r[at])) << 24 | uint32_t(uint8_t(r[at + 1])) << 16 | uint32_t(uint8_t(r[at + 2])) << 8 |
                   uint8_t(r[at + 3]);
        };
        const auto room2 = recordsOf(roomFile(dir / "out0", "Qfirst", 2), "ACTR");
        // The exact count protects the fixed positions used below. Positions 0, 2 and 5 are the
        // breakables whose parameters change, and the last two places hold the actors with their
        // own names. With an actor more or less, the indices would point at other records.
        ASSERT_EQ(room2.size(), 8u);
        EXPECT_EQ(be32At(room2[0], 8), 0x757FFF10u);
        EXPECT_EQ(be32At(room2[2], 8), 0x757FFF09u);
        EXPECT_EQ(be32At(room2[5], 8), 0x757FFF0Au);
        EXPECT_EQ(room2[6].substr(0, 7), "Qplantx");
        EXPECT_EQ(room2[7].substr(0, 6), "Qsigns");
        EXPECT_EQ(be32At(recordsOf(roomFile(dir / "out0", "Qfirst", 10), "ACTR")[9], 8), 0x757FFF0Au);
        EXPECT_EQ(be32At(recordsOf(roomFile(dir / "out0", "Qtower", 14), "ACTR")[1], 8), 0x707FFF0Au);
        const auto boat = recordsOf(stageFile(dir / "out0", "Qse", "stage.dzs"), "ACTR");
        ASSERT_EQ(boat.size(), 1u);
        EXPECT_EQ(boat[0][12], '\x11');  // the spawn point's position
        // Read as a big-endian single-precision number, 0xC8F42400 is -500000.0.
        EXPECT_EQ(be32At(boat[0], 16), 0xC8F42400u);
        FileTypes::DZXFile room44;
        std::stringstream in(roomFile(dir / "out0", "Qse", 44));
        ASSERT_EQ(room44.load(in), DZXError::NONE);
        // Moved records leave blanks behind.
        for (const DZXEntity* moved : room44.entitiesByTypeAndLayer("ACTR", 5))
            EXPECT_EQ(moved->data, std::string(32, '\0'));
        EXPECT_EQ(room44.entitiesByTypeAndLayer("ACTR", DZX_NO_LAYER).size(), 4u);
        for (const std::string& object : recordsOf(roomFile(dir / "out0", "Qse", 41), "SCOB"))
            EXPECT_NE(object.substr(0, 7), "Qevtrig");
    }
    // The shortcut warp: an exit in sea room 13 and the particle in the sibling scene.
    {
        EXPECT_EQ(recordsOf(roomFile(dir / "out0", "Qse", 13), "SCLS").size(), 1u);
        FileTypes::JPC scene;
        std::stringstream in(nested(dir / "out0/content/Common/Particle/Particle.szs", {"Particle.bfres", "Pscene023.jpc"}));
        ASSERT_EQ(scene.load(in), JPCError::NONE);
        EXPECT_NE(scene.particleById(0x8225), nullptr);
    }
    // The events: the fall takes room 41's eighth exit, which is handed on while the room is
    // repacked; the scenes keep their first actions.
    {
        // Loads the event list of a stage from the first copy. A failed load is recorded as a test
        // failure, and the list is still returned, so the count checks after it decide whether its
        // events may be used.
        const auto events = [&](const std::string& stage) {
            FileTypes::EventList list;
            std::stringstream in(stageFile(dir / "out0", stage, "event_list.dat"));
            EXPECT_EQ(list.load(in), EventlistError::NONE);
            return list;
        };
        FileTypes::EventList sea = events("Qse");
        ASSERT_EQ(sea.eventsByName.count("fall"), 1u);
        const auto director = sea.eventsByName.at("fall")->getActor("DIRECTOR");
        // The actor pointer and the number of actions are checked together with a fatal assertion,
        // because the next line reads the second action through that pointer.
        ASSERT_TRUE(director && director->actions.size() == 2);
        const Action& change = *director->actions[1];
        // Only the first five characters are compared, so whatever may follow the name in the
        // property does not matter. std::get throws if a property holds another type than the one
        // asked for, so the three lines check the kinds of the values as well.
        EXPECT_EQ(std::get<std::string>(change.getProperty("Stage")->value).substr(0, 5), "Qdest");
        EXPECT_EQ(std::get<std::vector<int32_t>>(change.getProperty("StartCode")->value)[0], 5);
        EXPECT_EQ(std::get<std::vector<int32_t>>(change.getProperty("RoomNo")->value)[0], 9);
        const auto& spirit = *sea.eventsByName.at("Qspirit");
        EXPECT_EQ(spirit.getActor("Qs")->actions.size(), 7u);
        EXPECT_EQ(spirit.getActor("CAMERA")->actions.size(), 5u);
        EXPECT_EQ(sea.eventsByName.at("Qstonedr")->getActor("Ship")->actions.size(), 2u);
        FileTypes::EventList auction = events("Qaucti");
        EXPECT_EQ(auction.eventsByName.at("AUCTION_START")->getActor("CAMERA")->actions.size(), 4u);
    }
    EXPECT_GT(recordsOf(roomFile(dir / "out0", "Qfinal", 0), "ACTR").size(), 1u);
    {
        FileTypes::ChartList charts;
        std::stringstream in(nested(dir / "out0/content/Common/Misc/Misc.szs", {"Misc.bfres", "cmapdat.bin"}));
        ASSERT_EQ(charts.load(in), ChartError::NONE);
        // Record 43 is read next, so there must be at least 44.
        ASSERT_GE(charts.charts.size(), 44u);
        EXPECT_EQ(charts.charts[43].groups[3][2], 7000);
    }
    {
        // One more start with the configuration of the last round, still writing to out1. Its
        // printed notice must not mention any of the listed changes.
        const auto result = runRando(dir.path());
        for (const char* made : {"add_cross_dungeon_warps()", "update_required_bosses", "allow_nonlinear_tower_guardians()",
                                 "set_new_game_starting_location()", "remove_minor_pan_cs()"})
            EXPECT_EQ(result.out.find(made), std::string::npos) << result.out;
    }

    // With the warps between dungeons: the pots in their rooms, the arrival spawns, and the
    // pots' particles in both sibling scenes.
    {
        // Builds on the config.yaml of the rounds above and turns one setting on. The preferences
        // start again from the saved default text, so the dump and the new output folder out2 are
        // both set here by hand.
        std::string c = replaceKey(ks::test::read_text(dir / "config.yaml"), "add_shortcut_warps_between_dungeons",
                                   "add_shortcut_warps_between_dungeons: true");
        ks::test::write_text(dir / "config.yaml", c);
        const fs::path out = dir / "out2";
        fs::create_directories(out);
        std::string p = replaceKey(preferences, "gameBaseDir", "gameBaseDir: " + rando_demo::yamlPath(dump));
        p = replaceKey(p, "outputDir", "outputDir: " + rando_demo::yamlPath(out));
        ks::test::write_text(dir / "preferences.yaml", p);
        const auto result = runRando(dir.path());
        ASSERT_EQ(result.out.find("An error has occured"), std::string::npos)
            << result.out << ks::test::read_log(dir / "Error Log.txt");
        const auto pots = recordsOf(roomFile(out, "Qwarp21", 2), "ACTR");
        ASSERT_FALSE(pots.empty());
        // The pot is looked for as the last actor of its room, and byte 11, the low byte of its
        // parameter word, must be 0x52.
        EXPECT_EQ(pots.back().substr(0, 7), "Qwarpp1");
        EXPECT_EQ(uint8_t(pots.back()[11]), 0x52);
        size_t arrivals = 0;
        // Counts the arrival spawns by byte 29, which is 0x45 here, where the return spawns behind
        // the boss doors checked earlier carry 0x46.
        for (const std::string& spawn :
             recordsOf(nested(out / "content/Common/Stage/Qw22a_Stage.szs", {"Stage.bfres", "stage.dzs"}), "PLYR"))
            arrivals += uint8_t(spawn[29]) == 0x45;
        EXPECT_EQ(arrivals, 1u);
        for (const char* scene : {"Pscene050.jpc", "Pscene043.jpc"}) {
            FileTypes::JPC jpc;
            std::stringstream in(nested(out / "content/Common/Particle/Particle.szs", {"Particle.bfres", scene}));
            ASSERT_EQ(jpc.load(in), JPCError::NONE);
            EXPECT_EQ(jpc.particles.size(), 5u) << scene;
        }
    }

    // The tweak passes reached the copy: its icon, its code and its declared code size.
    EXPECT_EQ(readAll(dir / "out0/meta/iconTex.tga"), "randomizer icon");
    // The module must differ from the dump's, while the code size is looked up as text in cos.xml.
    EXPECT_NE(readAll(dir / "out0/code/ostra.rpx"), readAll(dump / "code/ostra.rpx"));
    EXPECT_NE(readAll(dir / "out0/code/cos.xml").find("02080000"), std::string::npos);
    const auto outer = members(copies[0]);
    // The neighbours of the changed texture are checked first: another member of the pack and the
    // shader file next to the model have to come through the repacking unchanged.
    EXPECT_EQ(outer.at("Other.szs"), "other");
    const auto inner = members(yaz0(outer.at("Hero.szs"), false));
    EXPECT_EQ(inner.at("Hero.bfsha"), "shader");
    FileTypes::resFile res;
    std::istringstream in(inner.at("Hero.bfres"));
    ASSERT_EQ(res.load(in), FRESError::NONE);
    ASSERT_EQ(res.textures.size(), 2u);
    const uint16_t base = Color::hexToRGB565("806040"), chosen = Color::hexToRGB565("20A040");
    // The image and its smaller mip levels are joined into one string on each side, so that a
    // single loop over the blocks covers every level.
    const std::string before1 = bc1.image + bc1.mips, after1 = res.textures[0].imageData + res.textures[0].mipData;
    // A BC1 block takes eight bytes and begins with two 16-bit end colours, at offsets 0 and 2.
    // Each has to be the old one moved by the shift from the base colour to the chosen one.
    // shiftRGB565 is the project's own function, so this shows that the shift was applied to each
    // block, not that its arithmetic is right.
    for (size_t b = 0; b < before1.size(); b += 8)
        for (size_t e : {size_t(0), size_t(2)})
            EXPECT_EQ(le16(after1, b + e), Color::shiftRGB565(base, chosen, le16(before1, b + e)));
    const std::string before3 = bc3.image + bc3.mips, after3 = res.textures[1].imageData + res.textures[1].mipData;
    // A BC3 block takes sixteen bytes: eight for alpha, which a colour change must not touch, then
    // a colour block laid out like BC1's. That is why the end colour is read at offset 8.
    for (size_t b = 0; b < before3.size(); b += 16) {
        EXPECT_EQ(after3.substr(b, 8), before3.substr(b, 8));
        EXPECT_EQ(le16(after3, b + 8), Color::shiftRGB565(base, chosen, le16(before3, b + 8)));
    }
}

// Every regular file below a folder, by relative path; a copy's record of itself holds the
// files' times and is left out.
std::map<std::string, std::string> filesBelow(const fs::path& folder) {
    // The key is the relative path with forward slashes, so the maps of two copies in different
    // folders can be compared directly. Equality of the maps means the same set of files as well
    // as the same bytes, so a file found in one copy alone also shows up as a difference.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().filename() != ".sfhd_copy_record")
            out[fs::relative(e.path(), folder).generic_string()] = readAll(e.path());
    return out;
}
// The logic data's locations by English name: their hint priority and, for those written into
// the chest file, their record's offset (-1 for none).
struct LocationEntry {
    // Filled line by line by locationEntries. The offset keeps -1 when the entry has no "Offsets"
    // line, and the placement check skips such locations.
    std::string priority;
    long offset = -1;
};
std::map<std::string, LocationEntry> locationEntries(const fs::path& file) {
    // Reads the data by the fixed beginnings of its lines instead of parsing YAML. A names line
    // starts an entry, and the lines after it belong to that name until the next one, so the names
    // line has to come first.
    std::map<std::string, LocationEntry> out;
    std::istringstream in(ks::test::read_text(file));
    std::string name;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("- Names: {English: \"", 0) == 0) {
            // The opening text is 20 characters long, so the name runs from there to the next
            // quotation mark: with "Hub - 1" the mark is at 27 and 27 - 20 = 7 characters are
            // taken. The bare out[name] creates the entry even if no priority or offset follows.
            name = line.substr(20, line.find('"', 20) - 20);
            out[name];
        } else if (line.rfind("  Hint Priority: \"", 0) == 0) {
            out[name].priority = line.substr(18, line.find('"', 18) - 18);
        } else if (line.rfind("  Offsets: [", 0) == 0) {
            // stol stops at the first character that is not part of the number, so of a list of
            // several offsets the first is kept.
            out[name].offset = std::stol(line.substr(12));
        }
    }
    return out;
}

// A log without its first lines' opening time and run token, the only parts that name which run
// wrote it.
std::string withoutOpeningTime(std::string log) {
    // Cuts from the words to the end of their line and leaves the line break. The run line is
    // removed together with the break before it, so no blank line stays behind. If it is the last
    // line, the search for its end gives npos, and erase then removes everything up to the end of
    // the text.
    const auto at = log.find("Program opened");
    if (at != std::string::npos) log.erase(at, log.find('\n', at) - at);
    if (const auto run = log.find("\n# Run "); run != std::string::npos) log.erase(run, log.find('\n', run + 1) - run);
    return log;
}

// The randomizer's whole run.
class RandoEndToEnd : public ::testing::Test {};

// The whole program on the miniature game with every hint kind on: a fresh folder gets a
// three-word seed; one seed run twice writes the same copy and logs named by the seed hash;
// the hints reach the hint givers' and the sailing companion's messages, the replacement
// table's labels their texts and the hash the title screen.
TEST_F(RandoEndToEnd, OneSeedTwiceWithHintsWritesTheSameCopyAndHashNamedLogs) {
    ks::test::TempDir dir;
    std::string error;
    ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
    runRando(dir.path());  // writes the default files
    {
        // The first start wrote a seed into the new config.yaml. It is read from there, before
        // configure puts the test's fixed seed in its place.
        std::string seed;
        std::istringstream config(ks::test::read_text(dir / "config.yaml"));
        for (std::string line; std::getline(config, line);)
            if (line.rfind("seed: ", 0) == 0) seed = line.substr(6);
        // Two adjectives, then a noun or a character's name, each capitalised.
        const auto capitalised = [](std::string w) {
            // toupper takes an int that must be in the range of unsigned char, hence the cast. The
            // word is passed by value, so the lists themselves are not changed.
            if (!w.empty()) w[0] = char(std::toupper(static_cast<unsigned char>(w[0])));
            return w;
        };
        const auto startsWith = [&](const std::string& text, const std::string& word) {
            return text.rfind(capitalised(word), 0) == 0;
        };
        // The seed carries no separators, so the words are found by peeling them off the front. If
        // "red" and "old" are adjectives and "boat" a noun, "RedOldBoat" leaves "OldBoat", then
        // "Boat", which must equal a capitalised last word exactly. Each matching adjective is
        // tried, not just the first, because one adjective may be the beginning of another and the
        // shorter one would leave a wrong rest.
        bool threeWords = false;
        for (const std::string& a : seedNameAdjectives) {
            if (!startsWith(seed, a)) continue;
            const std::string afterA = seed.substr(a.size());
            for (const std::string& b : seedNameAdjectives) {
                if (!startsWith(afterA, b)) continue;
                const std::string last = afterA.substr(b.size());
                for (const auto* list : {&seedNameNouns, &seedNameCharacters})
                    for (const std::string& w : *list) threeWords = threeWords || capitalised(w) == last;
            }
        }
        EXPECT_TRUE(threeWords) << seed;
    }
    const std::vector<std::string> hints = {"seed: EveryHint", "path_hints: 2", "barren_hints: 2", "item_hints: 2",
                                            "location_hints: 2", "use_always_hints: true", "boat_hints: true",
                                            "boat_sword_hints: true", "bow_hints: true", "scout_hints: true"};
    const std::string preferences = ks::test::read_text(dir / "preferences.yaml");
    std::vector<std::map<std::string, std::string>> logs(2);
    for (int run = 0; run < 2; ++run) {
        // Writes the default preferences back, so that both rounds are configured from the same
        // text.
        ks::test::write_text(dir / "preferences.yaml", preferences);
        ASSERT_TRUE(rando_demo::configure(dir.path(), dir / ("out" + std::to_string(run)), hints, error)) << error;
        // The old logs and error log go before each run. The comparison of the logs would
        // otherwise include files of the first round, and an old error line would be blamed on the
        // second.
        fs::remove_all(dir / "logs");
        fs::remove(dir / "Error Log.txt");
        const auto result = runRando(dir.path());
        ASSERT_EQ(result.out.find("An error has occured"), std::string::npos)
            << result.out << ks::test::read_log(dir / "Error Log.txt");
        // Every game change of both passes applied: nothing failed on the way.
        EXPECT_TRUE(failureLines(dir / "Error Log.txt").empty()) << joined(failureLines(dir / "Error Log.txt"));
        // filesBelow supplies the names here; the text is read again through read_log and loses
        // its opening time and run token, which differ from run to run.
        for (auto& [name, text] : filesBelow(dir / "logs"))
            logs[run][name] = withoutOpeningTime(ks::test::read_log(dir / "logs" / name));
    }
    // The two maps must match in names and contents. The seed is the same and the output folder's
    // name is not, so a copy whose contents depended on where it is written would fail here too.
    EXPECT_EQ(filesBelow(dir / "out0"), filesBelow(dir / "out1"));
    EXPECT_EQ(logs[0], logs[1]);
    // The hash is what stands before " Spoiler Log.txt" in the file's name, so "Abc Spoiler
    // Log.txt" gives "Abc". The other log must bear the same hash, and the title screen is
    // compared with it at the end.
    std::string hash;
    for (const auto& [name, text] : logs[0])
        if (name.ends_with(" Spoiler Log.txt") && !name.ends_with("Non-Spoiler Log.txt"))
            hash = name.substr(0, name.size() - std::string(" Spoiler Log.txt").size());
    ASSERT_FALSE(hash.empty());
    EXPECT_EQ(logs[0].count(hash + " Non-Spoiler Log.txt"), 1u);
    EXPECT_NE(hash.front(), ' ');
    const std::string& spoiler = logs[0].at(hash + " Spoiler Log.txt");

    // Every hint kind: path hints naming their goal, barren, item and location hints, and
    // among the location hints an always- and a sometimes-hinted one.
    for (const char* kind : {" is on the path to the Keep.", " is a foolish choice.", " can be found at ", " rewards "})
        EXPECT_NE(spoiler.find(kind), std::string::npos) << kind << "\n" << spoiler;
    const auto entries = locationEntries(dir / "data/logic/location_data.yaml");
    std::set<std::string> hintedPriorities;
    // Walks through the hint sentences of the log. "They say that " is 14 characters long, so a
    // line is what stands between that and the line's end. The part before " rewards " is the
    // location, whose priority is looked up in the logic data. Sentences of other kinds, and
    // places that are not in the data, are passed over.
    for (auto at = spoiler.find("They say that "); at != std::string::npos; at = spoiler.find("They say that ", at + 1)) {
        const auto line = spoiler.substr(at + 14, spoiler.find('\n', at) - at - 14);
        const auto rewards = line.find(" rewards ");
        if (rewards == std::string::npos) continue;
        const auto entry = entries.find(line.substr(0, rewards));
        if (entry != entries.end()) hintedPriorities.insert(entry->second.priority);
    }
    EXPECT_EQ(hintedPriorities.count("Always"), 1u);
    EXPECT_EQ(hintedPriorities.count("Sometimes"), 1u);

    // Every placement the spoiler log lists is in the copy: each item location's own record
    // holds its item's id.
    {
        const std::string records = readAll(dir / "out0" / rando_demo::kChestFile);
        const auto section = spoiler.find("All Locations:\n");
        ASSERT_NE(section, std::string::npos);
        // The heading with its line break is 15 characters long, so reading begins at the first
        // placement. The list ends at the first line that is not indented by four blanks.
        std::istringstream list(spoiler.substr(section + 15));
        size_t checked = 0;
        for (std::string line; std::getline(list, line) && line.rfind("    ", 0) == 0;) {
            const auto colon = line.find(": ");
            ASSERT_NE(colon, std::string::npos) << line;
            // The location stands between the indent and the first ": ", and the item follows
            // after padding. From "    Hub - 1:     Item 52" the code takes "Hub - 1" and, once
            // the blanks are removed, "Item 52".
            const std::string location = line.substr(4, colon - 4);
            std::string item = line.substr(colon + 2);
            item.erase(0, item.find_first_not_of(' '));
            const auto entry = entries.find(location);
            ASSERT_NE(entry, entries.end()) << location;
            // Locations without an offset have no record in the chest file. Those of the other
            // writers are stored in different places and are checked by the writeLocations row
            // further down.
            if (entry->second.offset < 0) continue;
            // The other writers' locations have a row of their own.
            const auto& cases = rando_demo::itemWriterCases();
            if (std::any_of(cases.begin(), cases.end(), [&](const auto& c) { return location == c.location; })) continue;
            const size_t at = static_cast<size_t>(entry->second.offset) + 28;  // the rotation word's high byte
            // The bound is checked before the byte is read. The id is compared as one byte, so the
            // cast brings the item's value to the same width.
            ASSERT_LT(at, records.size()) << location;
            EXPECT_EQ(uint8_t(records[at]), static_cast<uint8_t>(nameToGameItem(item))) << location << ": " << item;
            ++checked;
        }
        // Without a lower bound the loop could pass by skipping everything, for instance if the
        // log's layout changed and no line were recognised.
        EXPECT_GT(checked, 290u);
    }

    // The English messages of a file, by label, with every character outside printable ASCII
    // (the colour tags around names) as '|'.
    const auto messagesOf = [&](const std::string& stem) {
        // Loads one English message file of the first copy and makes its text searchable as plain
        // characters. A name between two colour tags comes out with a '|' directly on each side,
        // which is what expectNamesIn looks for. A message with empty text gets no entry, because
        // the map is filled character by character.
        FileTypes::MSBTFile messages;
        std::stringstream in(nested(dir / "out0/content/Common/Pack/permanent_2d_UsEnglish.pack",
                                    {stem + "_msbt.szs", stem + ".msbt"}));
        EXPECT_EQ(messages.load(in), LMSError::NONE);
        std::map<std::string, std::string> out;
        for (const auto& [label, message] : messages.messages)
            for (char16_t c : message.text.text) out[label] += c >= 0x20 && c < 0x80 ? char(c) : '|';
        return out;
    };
    // The hint lines the spoiler log lists below a source.
    const auto hintsOf = [&](const std::string& source) {
        std::vector<std::string> lines;
        // Finds the source's heading and starts behind it: four blanks, the name, the colon and
        // the line break make the name's length plus 6. Each hint line begins with eight blanks
        // and "They say that ", 22 characters in all, and the rest, with its full stop, is
        // returned. An unknown source gives an empty list, which the callers assert against.
        const auto at = spoiler.find("    " + source + ":\n");
        if (at == std::string::npos) return lines;
        std::istringstream log(spoiler.substr(at + source.size() + 6));
        for (std::string line; std::getline(log, line) && line.rfind("        They say that ", 0) == 0;)
            lines.push_back(line.substr(22));
        return lines;
    };
    // The names a hint's sentence gives, each between colour tags in a message.
    const auto expectNamesIn = [](const std::string& line, const std::string& text) {
        // Recognises the kind of hint by its fixed words and cuts out the names around them. The
        // numbers are the lengths of those words: in "X can be found at Y." the phrase takes 17
        // characters, and 18 are subtracted from the length so that the full stop is dropped as
        // well. For a path hint just the place is looked for, not the goal.
        std::vector<std::string> names;
        if (line.rfind("visiting ", 0) == 0) {
            names.push_back(line.substr(9, line.find(" is a") - 9));
        } else if (const auto at = line.find(" can be found at "); at != std::string::npos) {
            names.push_back(line.substr(0, at));
            names.push_back(line.substr(at + 17, line.size() - at - 18));
        } else if (const auto rewards = line.find(" rewards "); rewards != std::string::npos) {
            names.push_back(line.substr(0, rewards));
            names.push_back(line.substr(rewards + 9, line.size() - rewards - 10));
        } else if (const auto path = line.find(" is on the path to "); path != std::string::npos) {
            names.push_back(line.substr(0, path));
        }
        EXPECT_FALSE(names.empty()) << line;
        for (const std::string& name : names) {
            // Wrapping may turn one of the name's blanks into a line break.
            bool found = text.find("|" + name + "|") != std::string::npos;
            // Tries each blank of the name in turn as the place of the line break, with the blank
            // either replaced or kept before it. A single break per name is allowed for, so a name
            // wrapped twice would count as missing.
            for (size_t at = name.find(' '); !found && at != std::string::npos; at = name.find(' ', at + 1)) {
                for (const char* lineBreak : {"|", " |"}) {
                    std::string wrapped = name;
                    wrapped.replace(at, 1, lineBreak);
                    found = found || text.find("|" + wrapped + "|") != std::string::npos;
                }
            }
            EXPECT_TRUE(found) << name << "\n" << text;
        }
    };
    // The sailing companion's messages hold its hints.
    {
        const auto messages = messagesOf("message2");
        std::string texts;
        // Puts the messages 03443 to 03446 into one text, since a hint may stand in any of them; a
        // label that is absent is passed over. 03447 is left out because it belongs to the sword
        // hints, which are checked on their own.
        for (int label = 3443; label < 3447; ++label)
            if (const auto it = messages.find("0" + std::to_string(label)); it != messages.end()) texts += it->second;
        const auto lines = hintsOf("Sailing Companion");
        ASSERT_FALSE(lines.empty()) << spoiler;
        for (const std::string& line : lines) expectNamesIn(line, texts);
    }
    // The companion's sword hints and the archer's bow hints, each in its own message.
    {
        const auto swordLines = hintsOf("Sailing Companion (Blade)");
        ASSERT_FALSE(swordLines.empty()) << spoiler;
        const auto companion = messagesOf("message2");
        // The label is asserted to exist first, as at() would otherwise end the test with an
        // exception.
        ASSERT_EQ(companion.count("03447"), 1u);
        for (const std::string& line : swordLines) expectNamesIn(line, companion.at("03447"));
        const auto lines = hintsOf("Archery Master");
        ASSERT_FALSE(lines.empty()) << spoiler;
        const auto messages = messagesOf("message4");
        ASSERT_EQ(messages.count("12220"), 1u);
        for (const std::string& line : lines) expectNamesIn(line, messages.at("12220"));
    }
    // Each of the ten hint givers' messages holds that giver's hints.
    {
        const auto messages = messagesOf("message4");
        for (int n = 1; n <= 10; ++n) {
            // The log numbers the posts from 1 to 10, and the labels follow the same count: post 1
            // has "013001" and post 10 "013010". A giver without any hint fails, since scout_hints
            // is on.
            const auto lines = hintsOf("Scout Post " + std::to_string(n));
            ASSERT_FALSE(lines.empty()) << n << "\n" << spoiler;
            const auto it = messages.find("0" + std::to_string(13000 + n));
            ASSERT_NE(it, messages.end()) << n;
            for (const std::string& line : lines) expectNamesIn(line, it->second);
        }
    }
    // The labels of the replacement table hold their templates' words in each language.
    {
        // The position in this list is also the language index handed to pieceCount, so the order
        // of the names has to stay as the replacement table has it.
        const char* languages[] = {"English", "Spanish", "French"};
        for (size_t lang = 0; lang < 3; ++lang) {
            std::map<std::string, std::string> messages;
            for (const char* stem : {"message", "message2", "message3", "message4"}) {
                // Collects the four message files of a language in one map, so that a label is
                // found without knowing which file holds it. The characters are reduced in the
                // same way as in messagesOf.
                FileTypes::MSBTFile file;
                std::stringstream in(nested(dir / ("out0/content/Common/Pack/permanent_2d_Us" + std::string(languages[lang]) + ".pack"),
                                            {std::string(stem) + "_msbt.szs", std::string(stem) + ".msbt"}));
                ASSERT_EQ(file.load(in), LMSError::NONE);
                for (const auto& [label, message] : file.messages)
                    for (char16_t c : message.text.text) messages[label] += c >= 0x20 && c < 0x80 ? char(c) : '|';
            }
            ASSERT_EQ(replacementLabels().size(), kReplacementCount);
            for (const std::string& label : replacementLabels()) {
                // The sailing companion's hints take its first message; the two swordless
                // pages keep the game's texts while the swords stay.
                if (label == "03443") continue;
                const auto it = messages.find(label);
                if (label == "01128" || label == "01590") {
                    EXPECT_EQ(it, messages.end()) << label;
                    continue;
                }
                // ADD_FAILURE with continue reports each missing label and goes on to the next,
                // where a fatal assertion would stop at the first.
                if (it == messages.end()) {
                    ADD_FAILURE() << label << " " << languages[lang];
                    continue;
                }
                for (size_t k = 0; k < pieceCount(label, lang); ++k)
                    EXPECT_NE(it->second.find(rando_demo::piece(label, k)), std::string::npos)
                        << label << " " << languages[lang] << " " << k << "\n" << it->second;
            }
        }
    }
    // The title layout's seed-hash pane.
    {
        FileTypes::FLYTFile layout;
        std::stringstream in(nested(dir / "out0/content/Common/Layout/Title_00.szs", {"blyt/Title_00.bflyt"}));
        ASSERT_EQ(layout.load(in), FLYTError::NONE);
        // The pane is reached by its position in the layout's tree, and the fourth child of this
        // node is the one the tweak adds. The count is asserted before the index is used.
        const auto& n = layout.rootPane.children[0].children[1].children[3].children;
        ASSERT_EQ(n.size(), 4u);
        // dynamic_cast gives null if the pane is not a text pane, which the assertion below turns
        // into a readable failure.
        const auto* pane = dynamic_cast<const OrrinWare::Layout::txt1*>(n[3].pane.get());
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->name.substr(0, 6), "T_Hash");
        // The hash is widened character by character to UTF-16. The stored text includes its
        // closing null character, so one is added before the comparison.
        std::u16string expected = u"Seed Hash:\n";
        for (char c : hash) expected += char16_t(uint8_t(c));
        EXPECT_EQ(pane->text, expected + u'\0');
    }
}

// Folders named outside ASCII (a dump folder in Japanese, an output folder and a user's folder
// with accents) and a dump folder whose path is 300 characters long change nothing: the copy is
// the one an ASCII folder gets, and a missing dump is named in UTF-8.
TEST_F(RandoEndToEnd, FoldersNamedOutsideAsciiWriteTheSameCopy) {
    ks::test::TempDir dir;
    const std::vector<std::string> settings = {"seed: Unicode", "item_hints: 2"};
    fs::path longDump = dir / "long" / "game";
    while (longDump.u8string().size() < 250) longDump /= "folder " + std::string(41, 'x');
    // Fills the path up to exactly 300 with a last folder name; the 1 taken off is the separator.
    // A round of the loop adds 49 characters, so a path that began below 250 ends between 250 and
    // 298, and the last name has 49 characters down to 1. The start therefore has to be a
    // temporary folder with a path well below that limit.
    longDump /= std::string(300 - longDump.u8string().size() - 1, 'y');
    ASSERT_EQ(longDump.u8string().size(), 300u);
    struct Row {
        fs::path folder, out, dump;  // dump empty: the folder's own
    };
    // The first row is the plain ASCII folder that the others are compared with. The second has a
    // blank, Japanese and accented letters in both the working and the output folder, and the
    // third reads its dump from the long path.
    const Row rows[] = {
        {dir / "plain", dir / "plain" / "out", {}},
        {dir.path() / fs::path(u8"ゲーム Zoë"), dir.path() / fs::path(u8"ゲーム Zoë") / fs::path(u8"出力 Café"), {}},
        {dir / "long", dir / "long" / "out", longDump},
    };
    std::map<std::string, std::string> copies[std::size(rows)];
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE("row " + std::to_string(i));
        fs::create_directories(row.folder);
        std::string error;
        ASSERT_TRUE(rando_demo::writeDemo(row.folder, error)) << error;
        runRando(row.folder);  // writes the default files
        ASSERT_TRUE(rando_demo::configure(row.folder, row.out, settings, error)) << error;
        if (!row.dump.empty()) {
            // The dump moves to its long path through the platform layer, which takes any length.
            std::error_code ec;
            // The listing gives paths relative to the dump, so each is appended to the old and the
            // new root in turn. The platform functions report failure through ec or a return value
            // other than 0 and do not throw, so each call is checked.
            const auto files = ks::platform::regular_files_below(row.folder / "dump", ec);
            ASSERT_FALSE(ec) << ec.message();
            for (const fs::path& f : files) {
                ASSERT_EQ(ks::platform::create_folders((row.dump / f).parent_path()), 0) << f;
                ASSERT_EQ(ks::platform::copy_file_over(row.folder / "dump" / f, row.dump / f), 0) << f;
            }
            EXPECT_EQ(ks::platform::regular_files_below(row.dump, ec).size(), files.size());
            // With the short dump gone, the run can succeed only by reading from the long path
            // that the preferences now name.
            fs::remove_all(row.folder / "dump");
            std::string p = ks::test::read_text(row.folder / "preferences.yaml");
            p = replaceKey(p, "gameBaseDir", "gameBaseDir: " + rando_demo::yamlPath(row.dump));
            ks::test::write_text(row.folder / "preferences.yaml", p);
        }
        const auto result = runRando(row.folder);
        ASSERT_EQ(result.out.find("An error has occured"), std::string::npos)
            << result.out << ks::test::read_log(row.folder / "Error Log.txt");
        copies[i] = filesBelow(row.out);
        EXPECT_FALSE(copies[i].empty());
    }
    for (size_t i = 1; i < std::size(rows); ++i) EXPECT_EQ(copies[0], copies[i]) << "row " << i;

    // Without its dump the run fails and says which folder it looked at.
    fs::remove_all(rows[1].folder / "dump");
    const auto failed = runRando(rows[1].folder);
    EXPECT_NE(failed.out.find("An error has occured"), std::string::npos) << failed.out;
    // u8string holds char8_t in C++20, which does not convert to the log's char string. The bytes
    // are copied one by one, so the search is for the UTF-8 form of the folder's name.
    const auto name = (rows[1].folder / "dump").u8string();
    const std::string log = ks::test::read_log(rows[1].folder / "Error Log.txt");
    EXPECT_NE(log.find(std::string(name.begin(), name.end())), std::string::npos) << log;
}
}  // namespace

namespace {
// One language's messages of one message file of a copy, by label, as UTF-16.
std::map<std::string, std::u16string> copyMessages(const fs::path& out, const std::string& language,
                                                   const std::string& stem) {
    FileTypes::MSBTFile file;
    std::stringstream in(nested(out / ("content/Common/Pack/permanent_2d_Us" + language + ".pack"),
                                {stem + "_msbt.szs", stem + ".msbt"}));
    EXPECT_EQ(file.load(in), LMSError::NONE) << language << " " << stem;
    std::map<std::string, std::u16string> texts;
    // Copies the texts unchanged, with the game's control characters and the closing null, so the
    // callers can look for tags that the reduced form of messagesOf hides.
    for (const auto& [label, message] : file.messages) texts[label] = message.text.text;
    return texts;
}
bool startsWith(const std::string& record, const std::string& name) { return record.rfind(name, 0) == 0; }
bool anyStartsWith(const std::vector<std::string>& records, const std::string& name) {
    return std::any_of(records.begin(), records.end(), [&](const std::string& r) { return startsWith(r, name); });
}

// The main module of a copy or a dump, read once, and big-endian values at a guest address
// (section 0) or at an offset into another section.
struct ModuleImage {
    // Holds one loaded module and reads numbers from it. Decompressing the module is slow work to
    // repeat, so a check that reads many places loads the image once and asks it again and again.
    FileTypes::ELF elf;
    ModuleImage() = default;  // an empty image, where the rows serve their names alone
    explicit ModuleImage(const fs::path& rpxFile) {
        std::stringstream rpx(readAll(rpxFile)), elfBytes;
        EXPECT_EQ(decompressRPX(rpx, elfBytes), RPXError::NONE) << rpxFile;
        elfBytes.seekg(0);
        EXPECT_EQ(elf.load(elfBytes), ELFError::NONE) << rpxFile;
    }
    // Reads width bytes and joins them with the high byte first, so the bytes 00 90 95 10 become
    // 0x00909510. Section 0 stands for a guest address, which is looked up over the sections; any
    // other number makes "where" an offset inside that section. The expectations are not fatal, so
    // a bad place reports a failure and still returns the value made from the bytes that were
    // found.
    uint32_t at(uint16_t section, uint32_t where, uint8_t width = 4) const {
        const SectionOffset place =
            section == 0 ? elfUtil::locateAddress(elf, where) : elfUtil::locateAddressIn(elf, where, section);
        EXPECT_NE(place.section, 0) << std::hex << where;
        const std::vector<uint8_t> bytes = elfUtil::getBytes(elf, place, width);
        EXPECT_EQ(bytes.size(), width) << std::hex << where;
        uint32_t value = 0;
        for (const uint8_t b : bytes) value = value << 8 | b;
        return value;
    }
    uint32_t word(uint32_t address) const { return at(0, address, 4); }
    uint8_t byte(uint32_t address) const { return static_cast<uint8_t>(at(0, address, 1)); }
};
// Every store of a fixed list holds its value in the copy.
void expectStores(const ModuleImage& copy, const std::vector<ModuleStore>& stores) {
    // A store narrower than a word keeps its low bytes alone, so the expected value is cut to that
    // width: for two bytes the mask is (1 << 16) - 1 = 0xFFFF. Four bytes are a case apart because
    // shifting a 32-bit number by 32 is undefined.
    for (const ModuleStore& s : stores)
        EXPECT_EQ(copy.at(s.section, s.where, s.width), s.width == 4 ? s.value : s.value & ((1u << (8 * s.width)) - 1))
            << "section " << s.section << " at " << std::hex << s.where;
}
// The custom symbols of a demo folder by name.
std::map<std::string, uint32_t> customSymbols(const fs::path& folder) {
    std::map<std::string, uint32_t> out;
    std::istringstream in(ks::test::read_text(folder / "data/asm/custom_symbols.yaml"));
    // Each line is "name: value". The base 0 passed to stoul lets the value be written in
    // hexadecimal with 0x or in decimal, and lines without ": " are passed over.
    for (std::string line; std::getline(in, line);)
        if (const auto colon = line.find(": "); colon != std::string::npos)
            out[line.substr(0, colon)] = static_cast<uint32_t>(std::stoul(line.substr(colon + 2), nullptr, 0));
    return out;
}
// Takes the bit pattern of a word as a float, so 0x40000000 is 2.0. memcpy is the permitted way to
// do this, since reading the integer through a float pointer breaks the aliasing rules.
float floatOf(uint32_t bits) {
    float f = 0;
    std::memcpy(&f, &bits, 4);
    return f;
}
// Like recordsOf, limited to one layer. DZX_NO_LAYER asks for the records that belong to no layer,
// so a test can tell a moved actor from one that stayed in its layer.
std::vector<std::string> layerRecords(const std::string& dzxBytes, const std::string& tag, uint8_t layer) {
    FileTypes::DZXFile dzx;
    std::stringstream in(dzxBytes);
    EXPECT_EQ(dzx.load(in), DZXError::NONE);
    std::vector<std::string> out;
    for (const DZXEntity* e : dzx.entitiesByTypeAndLayer(tag, layer)) out.push_back(e->data);
    return out;
}
// The spoiler log's placements, location by item, of the run in a folder.
std::map<std::string, std::string> placedItems(const fs::path& folder) {
    std::string spoiler;
    // The file's name begins with the seed hash, which is not known here, so the spoiler log is
    // found by its ending.
    for (const auto& e : fs::directory_iterator(folder / "logs"))
        if (e.path().filename().string().ends_with(" Spoiler Log.txt") &&
            !e.path().filename().string().ends_with("Non-Spoiler Log.txt"))
            spoiler = ks::test::read_text(e.path());
    std::map<std::string, std::string> out;
    const auto section = spoiler.find("All Locations:\n");
    EXPECT_NE(section, std::string::npos);
    // The expectation above is not fatal. Without this return, npos + 15 would wrap around to a
    // small number and the parsing would begin near the start of the log.
    if (section == std::string::npos) return out;
    std::istringstream list(spoiler.substr(section + 15));
    for (std::string line; std::getline(list, line) && line.rfind("    ", 0) == 0;) {
        const auto colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::string item = line.substr(colon + 2);
        item.erase(0, item.find_first_not_of(' '));
        out[line.substr(4, colon - 4)] = item;
    }
    return out;
}

// The patch-diff files every run applies; a run's settings add others.
std::set<std::string> alwaysPatched() {
    return {"custom_funcs", "custom_actors", "make_game_nonlinear", "make_all_figurines_obtainable", "remove_cutscenes",
            "flexible_entrances", "flexible_hint_locations", "flexible_item_locations", "fix_vanilla_bugs",
            "misc_rando_features", "switch_dungeon_flag", "switch_op", "make_items_progressive", "field_items",
            // on in the demo's settings
            "b_button_skips_text", "reveal_sea_chart"};
}
// Each patch-diff file of the demo data named in `applied` wrote its bytes into the copy's
// module; every other one left the dump's bytes.
void expectPatchFiles(const ModuleImage& copy, const ModuleImage& dumped, const std::set<std::string>& applied) {
    const auto& files = tweaks_test::tweakPatchFiles();
    // The loop below goes over the known files, so a misspelt name in "applied" would not be
    // noticed there. It is checked against the list first.
    for (const std::string& name : applied)
        EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name;
    for (size_t k = 0; k < files.size(); ++k) {
        // Each file has its own place, 16 bytes after the one before it, so the file with index 3
        // writes at the base plus 48. Its bytes are folded into one word, high byte first, to be
        // compared with a word read from the module.
        const uint32_t address = rando_demo::kPatchDiffBase + 16 * uint32_t(k);
        uint32_t written = 0;
        for (const char c : rando_demo::patchDiffBytes(k)) written = written << 8 | uint8_t(c);
        // The dump must not hold the patched value already, or the next line could not tell an
        // applied patch from one that was left out.
        EXPECT_NE(dumped.word(address), written) << files[k];
        EXPECT_EQ(copy.word(address), applied.count(files[k]) ? written : dumped.word(address)) << files[k];
    }
}
// Loads a stage's event list from a copy; the stage is printed if the load fails.
FileTypes::EventList eventsOf(const fs::path& out, const std::string& stage) {
    FileTypes::EventList list;
    std::stringstream in(stageFile(out, stage, "event_list.dat"));
    EXPECT_EQ(list.load(in), EventlistError::NONE) << stage;
    return list;
}
}  // namespace

namespace {
std::map<std::string, std::u16string> copyMessages(const fs::path& out, const std::string& language,
                                                   const std::string& stem);

// The demo's own game on a fresh folder, configured with lines over the defaults and run;
// the copy lands in folder/out.
ks::test::ChildResult demoRun(const fs::path& folder, const std::vector<std::string>& lines,
                              const std::function<void(const fs::path&)>& adapt = {},
                              const std::vector<std::string>& preferenceLines = {}) {
    std::string error;
    EXPECT_TRUE(rando_demo::writeDemo(folder, error)) << error;
    // The caller's change to the data comes before the first start, so both starts of the program
    // see the same data. The order after that is fixed too: the first start creates the files that
    // configure edits, and the extra preference lines come last so that they win over what
    // configure wrote.
    if (adapt) adapt(folder);
    runRando(folder);  // writes the default files
    EXPECT_TRUE(rando_demo::configure(folder, folder / "out", lines, error)) << error;
    std::string preferences = ks::test::read_text(folder / "preferences.yaml");
    // The key is the part of the line before its colon, and the line as a whole takes the old
    // one's place: "quiet_fast_sail: true" replaces the line of "quiet_fast_sail".
    for (const std::string& line : preferenceLines)
        preferences = replaceKey(preferences, line.substr(0, line.find(':')), line);
    ks::test::write_text(folder / "preferences.yaml", preferences);
    // Drops what the first start logged, so the log the callers read belongs to the run whose
    // result is returned.
    fs::remove(folder / "Error Log.txt");
    return runRando(folder);
}

// Unpacks and loads the whole module for a single byte. It suits a check that reads one or two
// values; with more, a ModuleImage saves the repeated loading.
uint8_t moduleByte(const fs::path& rpxFile, uint32_t address) {
    std::stringstream rpx(readAll(rpxFile)), elfBytes;
    EXPECT_EQ(decompressRPX(rpx, elfBytes), RPXError::NONE);
    FileTypes::ELF elf;
    elfBytes.seekg(0);
    EXPECT_EQ(elf.load(elfBytes), ELFError::NONE);
    return elfUtil::getU8(elf, elfUtil::locateAddress(elf, address));
}

// The symbols stand four bytes apart in the order of the list, so the third name is at 0x10100008.
// The name has to be in the list, as the position found is used without a check.
uint32_t tweakSymbolAddress(const std::string& name) {
    const auto& names = tweaks_test::tweakSymbols();
    const auto at = std::find(names.begin(), names.end(), name);
    return 0x10100000u + 4u * static_cast<uint32_t>(at - names.begin());
}

bool startsWith(const std::string& record, const std::string& name);
bool anyStartsWith(const std::vector<std::string>& records, const std::string& name);

// Race mode with one required dungeon: the final dungeon's gate asks for that dungeon's boss
// alone, the other dungeons get their barren-hint triggers, the chart marks the one island;
// the shuffled charts carry other islands, each island's salvage point its new chart's slot,
// and the shuffled caves' exits lead where the spoiler log says.
void raceModeAndShufflesAreInTheCopy(const fs::path& dir) {
    const fs::path out = dir / "out";
    SCOPED_TRACE("race mode");
    {
        SCOPED_TRACE("update_required_bosses(): the gate's boss mask");
        // The gate's actor is looked up by name, and its parameter word begins at byte 8, after
        // the name, with the high byte first.
        const auto gate = recordsOf(roomFile(out, "Qfinal", 0), "ACTR");
        const auto flag = std::find_if(gate.begin(), gate.end(), [](const std::string& a) { return startsWith(a, "Qbflg"); });
        ASSERT_NE(flag, gate.end());
        const uint32_t params = uint32_t(uint8_t((*flag)[8])) << 24 | uint32_t(uint8_t((*flag)[9])) << 16 |
                                uint32_t(uint8_t((*flag)[10])) << 8 | uint8_t((*flag)[11]);
        // The outer two bytes of the word are fixed, and the 16 bits between them hold one bit per
        // required boss. In 0x03000425 the middle is 0x0004, a single bit, as
        // num_required_dungeons: 1 demands. Which bit it is depends on the seed, so the bits are
        // counted and not compared.
        EXPECT_EQ(params & 0xFF0000FFu, 0x03000025u);
        EXPECT_EQ(std::popcount((params >> 8) & 0xFFFFu), 1);  // one required boss
    }
    {
        SCOPED_TRACE("add_barren_dungeon_hint_triggers(): the triggers of the dungeon not required");
        // The miniature's two dungeons, the first and second by place: one is required, and
        // each room of the other's rows holds its triggers.
        const std::string stages[] = {"Qfirst", "Qsecond"};
        // Notes for each dungeon, room by room, whether the room has a trigger. The seed decides
        // which dungeon is required, so the last check accepts either one, but insists that one
        // dungeon has triggers in each of its rooms and the other in none.
        std::map<uint8_t, std::vector<bool>> triggered;
        for (const BarrenTriggerRoom& row : barrenTriggerRooms())
            if (row.dungeon < 2)
                triggered[row.dungeon].push_back(
                    anyStartsWith(recordsOf(roomFile(out, stages[row.dungeon], row.room), "SCOB"), "Qhint"));
        ASSERT_EQ(triggered.size(), 2u);
        const auto all = [](const std::vector<bool>& v) { return std::all_of(v.begin(), v.end(), [](bool b) { return b; }); };
        const auto none = [](const std::vector<bool>& v) { return std::none_of(v.begin(), v.end(), [](bool b) { return b; }); };
        EXPECT_TRUE((all(triggered[0]) && none(triggered[1])) || (none(triggered[0]) && all(triggered[1])));
    }
    {
        SCOPED_TRACE("show_dungeon_markers_on_chart(): the required island's marker, the others hidden");
        for (const char* language : {"English", "Spanish", "French"}) {
            FileTypes::FLYTFile layout;
            std::stringstream in(nested(out / ("content/Common/Pack/permanent_2d_Us" + std::string(language) + ".pack"),
                                        {"Map_00.szs", "blyt/Map_00.bflyt"}));
            ASSERT_EQ(layout.load(in), FLYTError::NONE) << language;
            ASSERT_GT(layout.rootPane.children.size(), 151u);
            // The panes 144 to 150 are the markers that must be invisible, and 151 is the one
            // marker in use. The size was asserted above so that index 151 exists, and each pane
            // is cast to the type that has the alpha and position.
            for (unsigned i = 144; i < 151; ++i) {
                const auto* hidden = dynamic_cast<const OrrinWare::Layout::pan1*>(layout.rootPane.children[i].pane.get());
                ASSERT_NE(hidden, nullptr) << i;
                EXPECT_EQ(hidden->alpha, 0) << language << " " << i;
            }
            const auto* marker = dynamic_cast<const OrrinWare::Layout::pan1*>(layout.rootPane.children[151].pane.get());
            ASSERT_NE(marker, nullptr);
            bool onAnIsland = false;
            // The chart is a grid of seven columns with 73 units between islands, and island 1 is
            // at (-148, 175). Island 9 is in the second column and row: 8 % 7 = 1 gives x = 73 -
            // 148 = -75, and 8 / 7 = 1 gives y = -73 + 175 = 102. The values are whole numbers
            // that a float holds exactly, so they can be compared with ==.
            for (int island = 1; island <= 49; ++island)
                onAnIsland = onAnIsland || (marker->translation[0] == float((island - 1) % 7) * 73.0f - 148.0f &&
                                            marker->translation[1] == -float((island - 1) / 7) * 73.0f + 175.0f);
            EXPECT_TRUE(onAnIsland) << language << " " << marker->translation[0] << " " << marker->translation[1];
        }
    }
    {
        SCOPED_TRACE("writeCharts(): the charts lead to other islands");
        const auto charts = [](const fs::path& root) {
            FileTypes::ChartList list;
            std::stringstream in(nested(root / "content/Common/Misc/Misc.szs", {"Misc.bfres", "cmapdat.bin"}));
            EXPECT_EQ(list.load(in), ChartError::NONE);
            return list;
        };
        // Each record tells its chart by the island it led to in the unshuffled game.
        setIslandChartLookup([](uint8_t island) { return static_cast<uint8_t>(islandChart(island)); });
        const FileTypes::ChartList before = charts(dir / "dump"), after = charts(out);
        // The lookup is a setting shared by the whole program. It had to be in place before the
        // two lists were loaded, and it is taken out again so that later tests load their charts
        // without it.
        setIslandChartLookup(nullptr);
        ASSERT_EQ(before.charts.size(), after.charts.size());
        size_t moved = 0;
        // Counts the records whose island changed. The check after it asks for at least one, since
        // a shuffle may leave single charts where they were.
        for (size_t i = 0; i < after.charts.size(); ++i) moved += after.charts[i].islandByte != before.charts[i].islandByte;
        EXPECT_GT(moved, 0u);
        // The spoiler log's chart list: each chart's record now carries its island's place.
        std::string spoiler;
        for (const auto& e : fs::directory_iterator(dir / "logs"))
            if (e.path().filename().string().ends_with(" Spoiler Log.txt") &&
                !e.path().filename().string().ends_with("Non-Spoiler Log.txt"))
                spoiler = ks::test::read_text(e.path());
        const auto section = spoiler.find("Charts for world 1:\n");
        ASSERT_NE(section, std::string::npos) << spoiler;
        // The heading with its line break has 20 characters. The lines after it have the form of
        // four blanks, the chart, a colon with a tab, and the island, up to the first line without
        // that indent.
        std::istringstream lines(spoiler.substr(section + 20));
        const auto ownChart = [](uint8_t kind) { return kind == 0 || kind == 1 || kind == 2 || kind == 5 || kind == 6 || kind == 8; };
        size_t checked = 0;
        for (std::string line; std::getline(lines, line) && line.rfind("    ", 0) == 0;) {
            const auto tab = line.find(":\t");
            ASSERT_NE(tab, std::string::npos) << line;
            const std::string chart = line.substr(4, tab - 4), island = line.substr(tab + 2);
            const uint8_t room = islandRoomByName(island);
            ASSERT_TRUE(room >= 1 && room <= 49) << line;
            const uint8_t item = static_cast<uint8_t>(nameToGameItem(chart));
            // The size of the list serves as "not found". The loop ends as soon as a record for
            // the chart's item turns up, so the first match counts.
            size_t record = before.charts.size();
            for (size_t i = 0; i < before.charts.size() && record == before.charts.size(); ++i)
                if (before.charts[i].itemIfNumbered() == item) record = i;
            const ChartEntry* own = nullptr;
            // Looks in the unshuffled list for the first record of one of the ownChart kinds that
            // led to this island. Its position values are what the shuffled chart has to carry
            // now, so the expected numbers come from the dump and not from the writer being
            // tested.
            for (const ChartEntry& entry : before.charts)
                if (own == nullptr && ownChart(entry.kind) && entry.islandNumber() == room) own = &entry;
            if (record == before.charts.size() || own == nullptr) continue;  // the miniature lacks this chart
            // The record stays at its index, found by the chart's item, while its island number,
            // island byte and sector must be those of the place the log names.
            EXPECT_EQ(after.charts[record].islandNumber(), room) << line;
            EXPECT_EQ(after.charts[record].islandByte, own->islandByte) << line;
            EXPECT_EQ(after.charts[record].sectorX, own->sectorX) << line;
            EXPECT_EQ(after.charts[record].sectorY, own->sectorY) << line;
            ++checked;
        }
        // Charts the miniature lacks are skipped above, so a lower bound makes sure that enough of
        // them were really compared.
        EXPECT_GE(checked, 10u);
        // Each island's salvage point answers to the chart that now leads to it (the slot stays
        // with its chart), and no room went without one.
        size_t slotsMoved = 0;
        for (const ChartEntry& record : after.charts) {
            const int island = record.islandNumber();
            std::vector<std::string> points;
            // Byte 8 up to 15 means that its upper four bits are zero, which picks out the kind of
            // salvage point that belongs to a chart. Exactly one of them is expected in each
            // island's room.
            for (const std::string& object : recordsOf(roomFile(out, rando_demo::kSeaStage, island), "SCOB"))
                if (startsWith(object, "Qsalv") && uint8_t(object[8]) <= 15) points.push_back(object);
            ASSERT_EQ(points.size(), 1u) << island;
            // The slot number lies across two bytes: the low half of byte 8 is its upper part and
            // the high half of byte 9 its lower part. The bytes 02 5F give 0x25, which is 37.
            const unsigned slot = (uint8_t(points[0][8]) & 0x0Fu) << 4 | uint8_t(points[0][9]) >> 4;
            EXPECT_EQ(slot, record.salvageSlot) << island;
            slotsMoved += slot != unsigned(island);
        }
        EXPECT_GT(slotsMoved, 0u);
        EXPECT_EQ(ks::test::read_text(dir / "Error Log.txt").find("salvage point"), std::string::npos);
    }
    {
        SCOPED_TRACE("writeEntrances(): each hollow's exits lead where the shuffle put them");
        std::string spoiler;
        for (const auto& e : fs::directory_iterator(dir / "logs"))
            if (e.path().filename().string().ends_with(" Spoiler Log.txt") &&
                !e.path().filename().string().ends_with("Non-Spoiler Log.txt"))
                spoiler = ks::test::read_text(e.path());
        const auto exits = recordsOf(roomFile(out, rando_demo::kSeaStage, rando_demo::kHollowIsland), "SCLS");
        ASSERT_EQ(exits.size(), std::size(rando_demo::kHollowStages));
        // The name field is eight bytes long and has no closing null when it is full, so strnlen
        // limits the length.
        const auto name = [](const std::string& exit) { return std::string(exit.c_str(), strnlen(exit.c_str(), 8)); };
        bool moved = false;
        // Starts at a value that is no valid index. The assertion before the savewarp check fails
        // if no exit was found that leads into the first hollow.
        size_t cameFrom = exits.size();  // the forward exit that leads into the first hollow
        for (size_t k = 0; k < exits.size(); ++k) {
            const std::string from = std::string("Hollow ") + char('A' + k);
            // The spoiler log's line for the forward exit names the area it now leads to.
            const auto at = spoiler.find("Scout Post -> " + from + ": ");
            ASSERT_NE(at, std::string::npos) << from << "\n" << spoiler;
            const std::string line = spoiler.substr(at, spoiler.find('\n', at) - at);
            // The number 3 stands for "not found". The search for the target begins at the ": ",
            // because the part of the line before it names the hollow the entrance used to lead to
            // and would match as well.
            size_t target = 3;
            for (size_t t = 0; t < 3; ++t)
                if (line.find(std::string("Hollow ") + char('A' + t), line.find(": ")) != std::string::npos) target = t;
            ASSERT_LT(target, 3u) << line;
            EXPECT_EQ(name(exits[k]), rando_demo::kHollowStages[target]) << line;
            EXPECT_EQ(exits[k][8], '\x01') << line;  // the spawn
            EXPECT_EQ(exits[k][9], '\0') << line;    // the room
            moved = moved || target != k;
            if (target == 0) cameFrom = k;
        }
        // If the seed happened to leave each hollow where it was, the checks above would pass even
        // without a writer, so at least one has to have moved.
        EXPECT_TRUE(moved) << "the seed left every hollow in place";
        // Each way back leads to the sea room.
        for (const char* hollow : rando_demo::kHollowStages) {
            const auto back = recordsOf(roomFile(out, hollow, 0), "SCLS");
            ASSERT_EQ(back.size(), 1u) << hollow;
            EXPECT_EQ(name(back[0]), rando_demo::kSeaStage) << hollow;
            EXPECT_EQ(back[0][9], char(rando_demo::kHollowIsland)) << hollow;
        }
        // The first hollow's savewarp leads back out through the way the player came in: the
        // sea room's spawn of the forward exit that now leads into it.
        ASSERT_LT(cameFrom, exits.size());
        const auto savewarp = recordsOf(stageFile(out, rando_demo::kHollowStages[0], "stage.dzs"), "SCLS");
        ASSERT_EQ(savewarp.size(), 1u);
        EXPECT_EQ(name(savewarp[0]), rando_demo::kSeaStage);
        // The sea room's spawns for the hollows count from 1 and the exits from 0, so the exit
        // with index 2 belongs to spawn 3.
        EXPECT_EQ(savewarp[0][8], char(cameFrom + 1));  // the spawn
        EXPECT_EQ(savewarp[0][9], char(rando_demo::kHollowIsland));
    }
}
}  // namespace

// The settings the demo seed leaves off, on two further seeds: each run ends with its copy and
// a clean error log, and the copy shows the setting.
TEST_F(RandoEndToEnd, FurtherSeedsWithTheSettingsTheDemoLeavesOffRunClean) {
    // One configuration to try: the settings that differ from the defaults, the patch files they
    // add, the extra preference lines, and whether swords are gone, which decides the checks at
    // the end of the loop.
    const struct Row {
        const char* what;
        std::vector<std::string> lines;
        bool swordless;
        std::set<std::string> patched;  // beyond those of every run
        std::vector<std::string> preferences;
    } rows[] = {
        {"race mode, entrance and chart shuffles, cross-dungeon warps",
         {"seed: SecondSeed", "progression_dungeons: Race Mode", "num_required_dungeons: 1",
          "randomize_dungeon_entrances: true", "randomize_boss_entrances: true", "randomize_misc_entrances: true",
          "randomize_door_entrances: true", "randomize_cave_entrances: Caves", "decouple_entrances: true",
          "randomize_charts: true", "add_shortcut_warps_between_dungeons: true", "path_hints: 1", "barren_hints: 1"},
         false,
         {"entrance_rando_features", "house_door_fix"}},
        {"swordless, four times the damage, the optional code patches",
         {"seed: ThirdSeed", "remove_swords: true", "damage_multiplier: 4", "scout_hints: true", "boat_hints: true",
          "item_hints: 2", "fix_rng: true", "performance: true", "classic_mode: true", "invert_sea_compass_x_axis: true",
          "remove_music: true", "starting_hcs: 1", "starting_pohs: 3", "chest_type_matches_contents: true"},
         true,
         {"swordless", "fix_rng", "performance", "classic_features", "invert_sea_compass_x_axis", "remove_music",
          "quiet_fast_sail", "remove_low_health_effects"},
         {"quiet_fast_sail: true", "player_in_casual_clothes: true"}},
    };
    for (const Row& row : rows) {
        // Each row gets a folder of its own, so the configuration, logs and copy of one cannot
        // reach the other.
        ks::test::TempDir dir;
        const auto result = demoRun(dir.path(), row.lines, [&](const fs::path& folder) {
            // Without swords the miniature's hub must not ask for one.
            if (!row.swordless) return;
            // Takes the sword out of the hub's requirement. The text searched for is 21 characters
            // long with its quotation marks. The search may go on from the same position, because
            // the shorter text put there does not match it again.
            std::string world = ks::test::read_text(folder / "data/logic/world.yaml");
            for (auto at = world.find("\"Item_56 and Item_57\""); at != std::string::npos;
                 at = world.find("\"Item_56 and Item_57\"", at))
                world.replace(at, 21, "\"Item_57\"");
            ks::test::write_text(folder / "data/logic/world.yaml", world);
        }, row.preferences);
        ASSERT_EQ(result.out.find("An error has occured"), std::string::npos)
            << row.what << "\n" << result.out << ks::test::read_text(dir / "Error Log.txt");
        EXPECT_TRUE(failureLines(dir / "Error Log.txt").empty()) << row.what << "\n" << joined(failureLines(dir / "Error Log.txt"));
        EXPECT_EQ(moduleByte(dir / "out/code/ostra.rpx", tweakSymbolAddress("swordless")), row.swordless ? 1 : 0)
            << row.what;
        const ModuleImage copy(dir / "out/code/ostra.rpx"), dumped(dir / "dump/code/ostra.rpx");
        {
            SCOPED_TRACE(row.what);
            // The expected set is what each run applies plus the row's own. expectPatchFiles also
            // checks that the files outside the set were not applied, so a setting that brings in
            // too much fails as well.
            std::set<std::string> patched = alwaysPatched();
            patched.insert(row.patched.begin(), row.patched.end());
            expectPatchFiles(copy, dumped, patched);
            // Without swords the swordless relocation is blank too.
            const uint32_t swordless = 1842900;
            // A relocation entry is three words, 12 bytes in all. Joined with OR, they are zero
            // only if each of them is zero. The dump's entry must hold something to begin with; in
            // the copy it is blank exactly when the row is the swordless one.
            EXPECT_NE(dumped.at(7, swordless) | dumped.at(7, swordless + 4) | dumped.at(7, swordless + 8), 0u);
            EXPECT_EQ((copy.at(7, swordless) | copy.at(7, swordless + 4) | copy.at(7, swordless + 8)) == 0, row.swordless);
        }
        if (row.swordless) {
            EXPECT_EQ(floatOf(copy.word(tweakSymbolAddress("custom_damage_multiplier"))), 4.0f);
            // replace_ctmc_chest_texture(): the key chest's picture from the data, the others kept.
            {
                FileTypes::resFile chest;
                std::istringstream in(nested(dir / "out/content/Common/Pack/permanent_3d.pack",
                                             {"Qchestmodel.szs", "Qchestmodel.bfres"}));
                ASSERT_EQ(chest.load(in), FRESError::NONE);
                ASSERT_EQ(chest.textures.size(), 4u);
                // The third texture must be entirely the data file's bytes. The fourth must still
                // hold a byte of the game's own picture and none of the new one, which shows that
                // the replacement did not run over into its neighbour.
                EXPECT_EQ(chest.textures[2].imageData, std::string(16384, 'a'));
                EXPECT_NE(chest.textures[3].imageData.find('\x5A'), std::string::npos);
                EXPECT_EQ(chest.textures[3].imageData.find('a'), std::string::npos);
            }
            // set_starting_health(): one container and three pieces.
            EXPECT_EQ(copy.at(0, tweakSymbolAddress("starting_quarter_hearts"), 2), 7u);
            // set_casual_clothes(): the new game starts in the casual clothes.
            EXPECT_NE(dumped.byte(tweakSymbolAddress("should_start_in_default_outfit")), 0);
            EXPECT_EQ(copy.byte(tweakSymbolAddress("should_start_in_default_outfit")), 0);
            // The difficulty message names the multiplier in each language.
            for (const char* language : {"English", "Spanish", "French"}) {
                // at() throws if the label is missing, which ends the test. The text has to begin
                // with the sentence, since rfind is asked for position 0.
                const auto text = copyMessages(dir / "out", language, "SequenceWindow_00").at("T_Msg_00_hardmode00");
                EXPECT_EQ(text.rfind(u"Foes deal 4x damage.", 0), 0u) << language;
            }
        } else {
            // The cross-dungeon warps' pots stand in their rooms.
            const auto pots = recordsOf(roomFile(dir / "out", "Qwarp21", 2), "ACTR");
            ASSERT_FALSE(pots.empty());
            EXPECT_EQ(pots.back().substr(0, 7), "Qwarpp1");
            raceModeAndShufflesAreInTheCopy(dir.path());
        }
    }
}

// Race mode with both dungeons required and path hints: every boss may be a goal, and each
// seed runs clean; the hints name the bosses' goals.
TEST_F(RandoEndToEnd, BothDungeonsRequiredWithPathHintsRunCleanOverSeeds) {
    // The goals are gathered over all three seeds. A single seed's few path hints may name the
    // same boss each time, so both are asked for just once, after the last seed.
    std::set<std::string> goals;
    for (const char* seed : {"seed: GoalA", "seed: GoalB", "seed: GoalC"}) {
        SCOPED_TRACE(seed);
        ks::test::TempDir dir;
        const auto result = demoRun(dir.path(), {seed, "progression_dungeons: Race Mode", "num_required_dungeons: 2",
                                                 "path_hints: 2", "scout_hints: true"});
        const std::string log = ks::test::read_text(dir / "Error Log.txt");
        ASSERT_EQ(result.exit_code, 0) << result.out << log;
        EXPECT_TRUE(failureLines(dir / "Error Log.txt").empty()) << joined(failureLines(dir / "Error Log.txt"));
        for (const auto& e : fs::directory_iterator(dir / "logs")) {
            const std::string text = ks::test::read_text(e.path());
            const std::string mark = " is on the path to ";
            // A goal is what stands between the phrase and the next full stop: " is on the path to
            // Alpha Boss." adds "Alpha Boss". Both logs are searched, and the set removes repeats.
            for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
                goals.insert(text.substr(at + mark.size(), text.find('.', at) - at - mark.size()));
        }
    }
    EXPECT_EQ(goals.count("Alpha Boss"), 1u) << goals.size();
    EXPECT_EQ(goals.count("Beta Boss"), 1u) << goals.size();
}

// A section the run's settings need, left out of the game-data file, stops the run before
// anything is made, naming the file and the section.
TEST(RandoProgram, AMissingNeededSectionIsRefusedNamingTheFileAndTheSection) {
    // Each section is tried in a folder of its own with complete data, so that one thing alone is
    // missing at a time. Hints are switched on in the configuration because a section is demanded
    // by the settings that use it.
    for (const char* section :
         {"sea_stage", "patching", "stage_edit_names", "tweak_stages", "world_tweaks", "hints", "text_replacements", "edits"}) {
        ks::test::TempDir dir;
        std::string error;
        ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
        runRando(dir.path());  // writes the default files
        ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "out", {"scout_hints: true"}, error)) << error;
        const fs::path file = dir / "data/game_data.yaml";
        std::string data = ks::test::read_text(file);
        // The line break in front of the name makes sure that a heading at the start of a line is
        // found, not the same word inside another section.
        const auto at = data.find("\n" + std::string(section) + ":");
        ASSERT_NE(at, std::string::npos) << section;
        auto end = data.find('\n', at + 1);
        while (end + 1 < data.size() && (data[end + 1] == ' ' || data[end + 1] == '-')) end = data.find('\n', end + 1);
        // The loop above moved "end" past the lines that begin with a blank or a dash, which
        // belong to the section. The break before the heading stays and the last line's break
        // goes: with "at" 10 and "end" 30, the characters 11 to 30 are removed, and the next
        // heading is at the start of a line again.
        data.erase(at + 1, end - at);
        ks::test::write_text(file, data);
        const auto result = runRando(dir.path());
        // The message speaks of a "key" for sea_stage and of a "section" for the rest of the list.
        const std::string kind = std::string(section) == "sea_stage" ? "key" : "section";
        EXPECT_NE(result.out.find("Game data file ./data/game_data.yaml: the " + kind + " \"" + section + "\" is missing"),
                  std::string::npos)
            << section << "\n" << result.out;
        EXPECT_NE(result.out.find("An error has occured"), std::string::npos) << section;
        // The run must be refused before any work is done, so neither the copy's code folder nor a
        // log may exist. An empty logs folder is accepted.
        EXPECT_FALSE(fs::exists(dir / "out/code")) << section;
        EXPECT_FALSE(fs::exists(dir / "logs") && !fs::is_empty(dir / "logs")) << section;
    }
}



// A game change, named for its case, and the files of the copy its check reads.
struct GameChange {
    // The name doubles as the name of a test case, so it has to be unique and made of letters,
    // digits and underscores. The files are separated by ", ", and the first of them decides the
    // family the case is listed under. The change is printed with a failure, and the check does
    // the reading and the assertions.
    const char* name;
    const char* file;
    const char* change;
    std::function<void()> check;
};

// What the rows read of the changed copy, read once: its folder, the copy's main module and the
// dump's, and the demo's custom symbols. Empty, it serves the rows' names alone.
struct ChangedCopy {
    // The two module images are kept here because many rows read from them. Built with no
    // arguments, it has empty paths and images; the rows can then still be listed, but their
    // checks must not be run.
    fs::path dir, out;
    ModuleImage copy, dumped;
    std::map<std::string, uint32_t> symbols;
};

// Each game change of both passes, read back from the copy with the project's readers: a row per
// tweak (or group of one tweak's edits) asserts the change itself.
void forEachGameChange(const ChangedCopy& changed, const std::function<void(const GameChange&)>& visit) {
    // Builds the table of rows and hands them to "visit" one after the other. The checks hold
    // references to the local names and helpers of this function, so a check has to run during the
    // visit, and a row must not be kept for later. Building the table reads nothing from the copy,
    // which is why an empty ChangedCopy is enough to list names.
    const fs::path& dir = changed.dir;
    const fs::path& out = changed.out;
    const auto room = [&](const std::string& stage, int n, const std::string& tag) {
        return recordsOf(roomFile(out, stage, n), tag);
    };
    const ModuleImage& copy = changed.copy;
    const ModuleImage& dumped = changed.dumped;
    const auto& symbols = changed.symbols;
    // A symbol that is missing is reported and read as 0, so that the rest of the row's checks can
    // still run.
    const auto symbol = [&](const std::string& name) {
        EXPECT_EQ(symbols.count(name), 1u) << name;
        return symbols.count(name) ? symbols.at(name) : 0u;
    };
    const auto be32 = [](const std::string& r, size_t at) {
        return uint32_t(uint8_t(r[at])) << 24 | uint32_t(uint8_t(r[at + 1])) << 16 | uint32_t(uint8_t(r[at + 2])) << 8 |
               uint8_t(r[at + 3]);
    };
    const GameChange rows[] = {
        {"update_name_and_icon", "code/app.xml, meta/iconTex.tga, meta/meta.xml",
         "update_name_and_icon(): the copy's title id and names in meta.xml, its id in app.xml, its icon",
         [&] {
             const std::string meta = readAll(out / "meta/meta.xml");
             EXPECT_NE(meta.find(std::string("<title_id>") + kRandomizerTitleId + "</title_id>"), std::string::npos) << meta;
             EXPECT_NE(meta.find("<shortname_pt>The Starfold HD Randomizer</shortname_pt>"), std::string::npos) << meta;
             EXPECT_EQ(meta.find("0005000010AAAA00"), std::string::npos) << meta;
             EXPECT_NE(readAll(out / "code/app.xml").find(kRandomizerTitleId), std::string::npos);
             EXPECT_EQ(readAll(out / "meta/iconTex.tga"), "randomizer icon");
         }},
        {"updateCodeSize", "code/ostra.rpx, code/cos.xml", "updateCodeSize(): the raised code-size limit and the module's own size words",
         [&] {
             EXPECT_NE(readAll(out / "code/cos.xml").find("02080000"), std::string::npos);
             // The first argument is the section number here, and the second an offset within it,
             // not a guest address.
             EXPECT_EQ(copy.at(32, 4), 0x00909510u);
             EXPECT_EQ(copy.at(32, 28), 0x00379000u);
         }},
        {"patch_diff_files", "code/ostra.rpx", "the patch-diff files: each one the run's settings apply writes its bytes, the others none",
         [&] { expectPatchFiles(copy, dumped, alwaysPatched()); }},
        {"writeLocations", "code/ostra.rpx, content/Stage/Room.szs", "writeLocations(): each other kind of item location holds its item",
         [&] {
             // The expected items come from the run's spoiler log and the places to look at from
             // the logic data. The row thus compares what the program said with what it wrote, for
             // one location of each kind of writer.
             const auto placed = placedItems(dir);
             const std::string records = readAll(out / rando_demo::kChestFile);
             const YAML::Node data = YAML::LoadFile((dir / "data/logic/location_data.yaml").string());
             for (const rando_demo::ItemWriterCase& c : rando_demo::itemWriterCases()) {
                 SCOPED_TRACE(c.location);
                 ASSERT_EQ(placed.count(c.location), 1u);
                 const uint8_t id = static_cast<uint8_t>(nameToGameItem(placed.at(c.location)));
                 YAML::Node entry;
                 // The data is a list, so the entry is searched for by its English name. The
                 // assertion below catches a name that the list does not have.
                 for (size_t i = 0; i < data.size(); ++i)
                     if (data[i]["Names"]["English"].as<std::string>() == c.location) entry = data[i];
                 ASSERT_TRUE(entry.IsDefined());
                 const std::string type = c.type;
                 // Each kind keeps the item's id elsewhere: an actor in byte 10 of its record, an
                 // SCOB in byte 11, an event at an offset of its own, and the code kinds in the
                 // module.
                 if (type == "Actor") {
                     EXPECT_EQ(uint8_t(records.at(entry["Offsets"][0].as<size_t>() + 10)), id);
                 } else if (type == "SCOB") {
                     EXPECT_EQ(uint8_t(records.at(entry["Offsets"][0].as<size_t>() + 11)), id);
                 } else if (type == "Event") {
                     // The items 109 to 114 are given by a different event action, which counts
                     // them from 0, so item 111 is stored as 2 and the action's name changes with
                     // it. The two names differ in length, 12 and 11 characters, and the
                     // comparison takes as many.
                     const bool dance = id >= 109 && id <= 114;
                     EXPECT_EQ(uint8_t(records.at(entry["Offset"].as<size_t>())), dance ? id - 109 : id);
                     EXPECT_EQ(records.substr(entry["NameOffset"].as<size_t>(), dance ? 12 : 11),
                               dance ? "059get_dance" : "011get_item");
                 } else if (type == "RPX") {
                     EXPECT_EQ(copy.byte(c.address), id);
                 } else if (type == "Custom_Symbol") {
                     EXPECT_EQ(copy.byte(c.address), id);
                     EXPECT_EQ(copy.byte(rando_demo::kItemSlotSymbolAddress), id);
                 } else {
                     // A boss location is written twice, into its record and into the module, and
                     // both places must agree on the item.
                     EXPECT_EQ(type, "Boss");
                     EXPECT_EQ(uint8_t(records.at(entry["Paths"][rando_demo::kChestFile][0].as<size_t>() + 11)), id);
                     EXPECT_EQ(copy.byte(c.address), id);
                 }
             }
         }},
        {"relocationClearingEdit", "code/ostra.rpx", "relocationClearingEdit(): the three relocations the patched code no longer wants are blank",
         [&] {
             // The three words of each entry are joined with OR. They must hold something in the
             // dump and nothing in the copy, so an offset that points at an empty place fails on
             // the first line and cannot pass by accident.
             for (const uint32_t offset : {1837800u, 1442340u, 1677396u}) {
                 EXPECT_NE(dumped.at(7, offset) | dumped.at(7, offset + 4) | dumped.at(7, offset + 8), 0u) << offset;
                 EXPECT_EQ(copy.at(7, offset) | copy.at(7, offset + 4) | copy.at(7, offset + 8), 0u) << offset;
             }
         }},
        {"spinItemEdit", "code/ostra.rpx", "spinItemEdit(): the spin technique's item function",
         [&] { EXPECT_EQ(copy.at(9, 0x1E254), symbol("spin_technique_item_func") - kCodeBase); }},
        {"make_all_text_instant", "content/Common/Pack/permanent_2d_Us*.pack",
         "make_all_text_instant(): every message of every file shows at once",
         [&] {
             for (const char* language : {"English", "Spanish", "French"})
                 for (const char* stem : {"message", "message2", "message3", "message4"}) {
                     FileTypes::MSBTFile file;
                     std::stringstream in(nested(out / ("content/Common/Pack/permanent_2d_Us" + std::string(language) + ".pack"),
                                                 {std::string(stem) + "_msbt.szs", std::string(stem) + ".msbt"}));
                     ASSERT_EQ(file.load(in), LMSError::NONE);
                     // The dump's messages; those the later edits add bring their own attributes.
                     const auto dumped = rando_demo::messagesOf(language, stem);
                     // From here on in this row, "dumped" is the list of the dump's messages and
                     // hides the module image of the same name.
                     ASSERT_FALSE(dumped.empty()) << language << " " << stem;
                     // The dump has what the edit takes away, so the check below can fail.
                     if (std::string(stem) == "message3") {
                         FileTypes::MSBTFile source;
                         std::stringstream dumpIn(nested(dir / ("dump/content/Common/Pack/permanent_2d_Us" + std::string(language) + ".pack"),
                                                         {std::string(stem) + "_msbt.szs", std::string(stem) + ".msbt"}));
                         ASSERT_EQ(source.load(dumpIn), LMSError::NONE);
                         bool tagged = false;
                         for (const auto& [label, message] : source.messages)
                             tagged = tagged || message.text.text.find(std::u16string{0x0E, 0x01, 0x06, 0x02}) != std::u16string::npos;
                         EXPECT_TRUE(tagged) << language;
                     }
                     // Goes by the dump's labels rather than the copy's, since messages added by
                     // later edits are not subject to this change. For each, the attribute must be
                     // 1 and the tag sequence gone from the text.
                     for (const fixtures::Message& original : dumped) {
                         const auto it = file.messages.find(original.label);
                         ASSERT_NE(it, file.messages.end()) << original.label;
                         const auto& [label, message] = *it;
                         EXPECT_EQ(message.attributes.attr2, 1) << language << " " << stem << " " << label;
                         EXPECT_EQ(message.text.text.find(std::u16string{0x0E, 0x01, 0x06, 0x02}), std::u16string::npos)
                             << language << " " << stem << " " << label;
                     }
                 }
         }},
        {"allow_all_items_to_be_field_items", "code/ostra.rpx",
         "allow_all_items_to_be_field_items(): each item's pickup, the no-op words and the byte defaults",
         [&] {
             std::map<uint8_t, uint32_t> pointers(fieldItemResources().begin(), fieldItemResources().end());
             std::set<uint8_t> dungeonIds;
             // The dungeon items are given their own resources by a later edit, so their ids are
             // collected first and left out of both loops in this row. The
             // allow_dungeon_items_to_appear_anywhere row checks them.
             for (const DungeonItemRow& row : dungeonItemRows()) dungeonIds.insert(row.id);
             for (const uint8_t id : fieldItemIds()) {
                 if (dungeonIds.count(id)) continue;  // the dungeon items' own tables come later
                 // The source tells whose resource an item is shown with. The record at 28 must
                 // point to it for each item, the one at 36 for those with an entry of their own.
                 const FieldItemSource source = fieldItemSource(id);
                 EXPECT_EQ(copy.word(itemRecord28(id)), pointers.at(source.key)) << int(id);
                 if (source.ownEntry) EXPECT_EQ(copy.word(itemRecord36(id)), pointers.at(source.key)) << int(id);
             }
             // 0x60000000 is the PowerPC instruction that does nothing, so these words show that
             // the instructions there were switched off.
             for (const uint32_t address : {0x0255220Cu, 0x02552214u, 0x0255221Cu, 0x02552224u, 0x0255222Cu, 0x02552234u,
                                            0x02552450u})
                 EXPECT_EQ(copy.word(address), 0x60000000u) << std::hex << address;
             for (unsigned id = 0; id < 256; ++id) {
                 if (dungeonIds.count(uint8_t(id))) continue;
                 EXPECT_NE(copy.byte(itemEntry4(uint8_t(id)) + 1), 0) << id;
                 EXPECT_NE(copy.byte(itemEntry4(uint8_t(id)) + 2), 0) << id;
             }
         }},
        {"remove_shop_item_forced_uniqueness_bit", "code/ostra.rpx", "remove_shop_item_forced_uniqueness_bit(): the four shop records' bit",
         [&] {
             for (const uint32_t record : {0x101EAEA4u, 0x101EAF54u, 0x101EAF64u, 0x101EAF74u}) {
                 // The bit must be set in the dump, or its removal would prove nothing. The mask
                 // 0xFD clears that bit alone, so a change to any other bit of the byte fails too.
                 EXPECT_NE(dumped.byte(record + 12) & 0x02, 0) << std::hex << record;
                 EXPECT_EQ(copy.byte(record + 12), dumped.byte(record + 12) & 0xFD) << std::hex << record;
             }
         }},
        {"make_items_progressive", "code/ostra.rpx, content/Common/Pack/permanent_2d_Us*.pack",
         "make_items_progressive(): each family's item functions and the magic message",
         [&] {
             const std::pair<const char*, std::vector<uint8_t>> families[] = {
                 {"sword", {0x38, 0x39, 0x3A, 0x3D, 0x3E}}, {"shield", {0x3B, 0x3C}}, {"bow", {0x27, 0x35, 0x36}},
                 {"wallet", {0xAB, 0xAC}}, {"bomb_bag", {0xAD, 0xAE}}, {"quiver", {0xAF, 0xB0}}, {"camera", {0x23, 0x26}},
                 {"sail", {0x77, 0x78}}, {"magic_meter", {0xB1, 0xB2}}};
             // The stored number is the function's distance from the start of the code, which is
             // why kCodeBase is taken off the symbol's address. Each stage of a family must lead
             // to the same function: the ids 0x27, 0x35 and 0x36 share the bow's.
             for (const auto& [family, ids] : families)
                 for (const uint8_t id : ids)
                     EXPECT_EQ(copy.at(9, itemGetAddendOffset(id)),
                               symbol(std::string("progressive_") + family + "_item_func") - kCodeBase)
                         << family << " " << int(id);
             for (const char* language : {"English", "Spanish", "French"})
                 EXPECT_EQ(copyMessages(out, language, "message").count("00278"), 1u) << language;
             EXPECT_NE(copyMessages(out, "English", "message").at("00278").find(u"magic power"), std::u16string::npos);
         }},
        {"fix_shop_item_y_offsets", "code/ostra.rpx",
         "fix_shop_item_y_offsets(): 20.0 for each item displayed at 0 or -0, the three exempt ones kept",
         [&] {
             size_t raised = 0;
             for (unsigned id = 0; id < 256; ++id) {
                 // The dump's own value decides what is expected. 0x80000000 is the float -0.0,
                 // which equals zero as a number but not as a bit pattern, so it is named next to
                 // 0. The other values, and the three exempt ids, must come through unchanged.
                 const uint32_t before = dumped.word(itemDisplayEntry(uint8_t(id)) + 16);
                 const bool raise = (before == 0 || before == 0x80000000u) && id != 0x10 && id != 0x11 && id != 0x12;
                 EXPECT_EQ(copy.word(itemDisplayEntry(uint8_t(id)) + 16), raise ? 0x41A00000u : before) << id;
                 raised += raise;
             }
             // Makes sure that the dump really has items to raise, since otherwise the loop would
             // just compare unchanged values.
             EXPECT_GT(raised, 30u);
         }},
        {"set_starting_health", "code/ostra.rpx", "set_starting_health(): eight containers, no pieces",
         [&] { EXPECT_EQ(copy.at(0, symbol("starting_quarter_hearts"), 2), 32u); }},
        {"set_damage_multiplier", "code/ostra.rpx", "set_damage_multiplier(): the default double damage",
         [&] { EXPECT_EQ(floatOf(copy.word(symbol("custom_damage_multiplier"))), 2.0f); }},
        {"increase_crawl_speed", "code/ostra.rpx", "increase_crawl_speed()", [&] { expectStores(copy, crawlSpeedStores()); }},
        {"increase_grapple_animation_speed", "code/ostra.rpx", "increase_grapple_animation_speed()", [&] { expectStores(copy, grappleAnimationStores()); }},
        {"increase_block_move_animation", "code/ostra.rpx", "increase_block_move_animation()", [&] { expectStores(copy, blockMoveAnimationStores()); }},
        {"increase_misc_animations", "code/ostra.rpx", "increase_misc_animations()", [&] { expectStores(copy, miscAnimationStores()); }},
        {"update_statue_item_get_funcs", "code/ostra.rpx", "update_statue_item_get_funcs(): the five statues' item-get functions",
         [&] {
             for (uint8_t id = 163; id <= 167; ++id)
                 EXPECT_EQ(copy.at(9, itemGetAddendOffset(id)),
                           symbol("item_" + std::to_string(id) + "_statue_item_get_func") - kCodeBase)
                     << int(id);
         }},
        {"make_statue_reward_currency_rainbow_colored", "code/ostra.rpx",
         "make_statue_reward_currency_rainbow_colored()", [&] { EXPECT_EQ(copy.byte(0x101E6068), 7); }},
        {"fix_stone_head_bugs", "code/ostra.rpx", "fix_stone_head_bugs(): the flag bit cleared, the word's other bits kept",
         [&] {
             // The bit has to be set in the dump, and the copy's word must equal the dump's
             // without it, so the other 31 bits are covered as well.
             EXPECT_NE(dumped.word(0x101CA100) & 0x80u, 0u);
             EXPECT_EQ(copy.word(0x101CA100), dumped.word(0x101CA100) & ~0x80u);
         }},
        {"apply_ingame_preferences", "code/ostra.rpx",
         "apply_ingame_preferences(): hold targeting, standard cameras, gyroscope on, interface shown",
         [&] {
             const std::pair<const char*, uint8_t> fields[] = {{"target_type_preference", 0}, {"camera_preference", 0},
                                                               {"first_person_camera_preference", 0},
                                                               {"gyroscope_preference", 1}, {"ui_display_preference", 0}};
             for (const auto& [name, value] : fields) EXPECT_EQ(copy.byte(symbol(name)), value) << name;
         }},
        {"update_starting_gear", "code/ostra.rpx", "update_starting_gear(): no gear (the list's end mark first) and no magic",
         [&] {
             // The list of starting gear ends with 0xFF. With no gear that mark stands first, and
             // since the dump has another value there, it can only come from the run.
             EXPECT_NE(dumped.byte(symbol("starting_gear")), 0xFF);  // the end mark is the run's
             EXPECT_EQ(copy.byte(symbol("starting_gear")), 0xFF);
             EXPECT_EQ(copy.byte(symbol("starting_magic")), 0);
         }},
        {"set_pig_color", "code/ostra.rpx", "set_pig_color(): one of the three colours",
         [&] { EXPECT_LE(copy.byte(symbol("home_island_pig_color")), 2); }},
        {"fix_vanilla_text", "content/Common/Pack/permanent_2d_Us*.pack", "fix_vanilla_text(): the Spanish noun and the English message",
         [&] {
             const auto spanish = copyMessages(out, "Spanish", "message").at("00277");
             // Looks both for the new noun and for the absence of the old one, so a text with the
             // word added and not replaced fails.
             EXPECT_NE(spanish.find(u"Qflecha"), std::u16string::npos);
             EXPECT_EQ(spanish.find(u"Qbomba"), std::u16string::npos);
             EXPECT_EQ(copyMessages(out, "English", "message2").at("05290").rfind(u"Invented words that fill the first run ok\n", 0),
                       0u);
         }},
        {"make_item_get_text_dynamic", "content/Common/Pack/permanent_2d_Us*.pack",
         "make_item_get_text_dynamic(): the fixed counts give way to the game's tags",
         [&] {
             for (const char* language : {"English", "Spanish", "French"}) {
                 const auto messages = copyMessages(out, language, "message");
                 EXPECT_EQ(messages.at("00140").find(u"30 Q"), std::u16string::npos) << language;
                 EXPECT_EQ(messages.at("00150").find(u"30"), std::u16string::npos) << language;
             }
         }},
        {"add_chart_number_to_item_get_messages", "content/Common/Pack/permanent_2d_Us*.pack",
         "add_chart_number_to_item_get_messages(): each chart's message names its item",
         [&] {
             const auto messages = copyMessages(out, "English", "message");
             // The placeholder word must be gone, and the text must begin with the twelve letters
             // expected before the chart's name, for each chart item.
             for (const uint8_t id : chartItemIds()) {
                 const std::u16string& text = messages.at(itemMessageLabel(id));
                 EXPECT_EQ(text.find(u"Qchart"), std::u16string::npos) << int(id);
                 EXPECT_EQ(text.rfind(std::u16string(12, u'q'), 0), 0u) << int(id);
             }
         }},
        {"allow_dungeon_items_to_appear_anywhere", "code/ostra.rpx, content/Common/Pack/permanent_2d_Us*.pack",
         "allow_dungeon_items_to_appear_anywhere(): a message for each dungeon item",
         [&] {
             const auto messages = copyMessages(out, "English", "message");
             // Three things belong to each dungeon item: a message, a get function in the code,
             // and the resource for its kind in the item record.
             for (const DungeonItemRow& row : dungeonItemRows()) {
                 EXPECT_EQ(messages.count(itemMessageLabel(row.id)), 1u) << int(row.id);
                 EXPECT_EQ(copy.at(9, itemGetAddendOffset(row.id)), symbol(dungeonItemFunctionName(row)) - kCodeBase)
                     << int(row.id);
                 EXPECT_EQ(copy.word(itemRecord28(row.id)), dungeonItemBase(row.kind).v) << int(row.id);
             }
         }},
        {"remove_companion_kidnapping", "room.dzr of Qsixth's room 3",
         "remove_companion_kidnapping(): the scene's trigger is gone, the kidnapper's switch cleared",
         [&] {
             // The trigger must be absent. The kidnapper may remain, but with 0xFF in its switch
             // byte.
             const auto actors = room("Qsixth", 3, "ACTR");
             EXPECT_FALSE(anyStartsWith(actors, "Qtrigsw"));
             for (const std::string& a : actors)
                 if (startsWith(a, "Qkidn")) EXPECT_EQ(uint8_t(a[9]), 0xFF);
         }},
        {"make_dungeon_pendants_flexible", "room.dzr of Qsecond's room 7, room.dzr of Qsixth's rooms 1, 7",
         "make_dungeon_pendants_flexible(): the three pendant actors",
         [&] {
             // The actors are addressed by their position in the room, so these checks depend on
             // the order of the records being kept. at() throws if the room has fewer.
             EXPECT_EQ(uint8_t(room("Qsecond", 7, "ACTR").at(224)[9]), 0x16);
             EXPECT_EQ(uint8_t(room("Qsixth", 1, "ACTR").at(16)[8]), 0xFF);
             EXPECT_EQ(uint8_t(room("Qsixth", 7, "ACTR").at(46)[8]), 0xFF);
         }},
        {"fix_tower_dungeon_warp_spawn", "room.dzr of the sea stage's room 26", "fix_tower_dungeon_warp_spawn(): the tenth spawn of sea room 26",
         [&] { EXPECT_EQ(room(rando_demo::kSeaStage, 26, "PLYR").at(9).substr(8, 4), std::string("\x32\xFF\x20\x1A", 4)); }},
        {"fix_entrance_params", "room.dzr of Qshop's room 0, room.dzr of Qunder's room 0, room.dzr of the sea stage's rooms 11, 44",
         "fix_entrance_params(): the four spawns' flag and two exits",
         [&] {
             // The four spawns share a flag, the lowest bit of byte 25; the mask lets the other
             // bits be what they are. The exit's byte 10 is compared as a whole.
             EXPECT_EQ(room("Qunder", 0, "PLYR").at(1)[25] & 1, 1);
             EXPECT_EQ(room(rando_demo::kSeaStage, 44, "PLYR").at(23)[25] & 1, 1);
             EXPECT_EQ(room("Qshop", 0, "PLYR").at(1)[25] & 1, 1);
             EXPECT_EQ(room("Qshop", 0, "SCLS").at(2)[10], 9);
             EXPECT_EQ(room(rando_demo::kSeaStage, 11, "PLYR").at(2)[25] & 1, 1);
         }},
        {"add_chest_in_place_legendary_sword", "room.dzr of Qswords's room 0", "add_chest_in_place_legendary_sword()",
         [&] { EXPECT_TRUE(anyStartsWith(room("Qswords", 0, "TRES"), "Qchestx")); }},
        {"add_chest_in_place_sea_spirit_cutscene", "room.dzr of Qspirst's room 0", "add_chest_in_place_sea_spirit_cutscene(): the raft and the chest",
         [&] {
             EXPECT_TRUE(anyStartsWith(room("Qspirst", 0, "TRES"), "Qchestx"));
             EXPECT_TRUE(anyStartsWith(room("Qspirst", 0, "ACTR"), "Qraft"));
         }},
        {"add_chest_in_place_fountain_reward_cutscene", "room.dzr of the sea stage's room 9", "add_chest_in_place_fountain_reward_cutscene()",
         [&] { EXPECT_TRUE(anyStartsWith(room(rando_demo::kSeaStage, 9, "TRES"), "Qchestx")); }},
        {"add_chest_in_place_companion_gift", "stage.dzs of Qgift and Qfirst", "add_chest_in_place_companion_gift(): both stage files",
         [&] {
             for (const char* stage : {"Qgift", "Qfirst"})
                 EXPECT_TRUE(anyStartsWith(recordsOf(stageFile(out, stage, "stage.dzs"), "TRES"), "Qchestx")) << stage;
         }},
        {"fix_island_salvage_flags", "room.dzr of the sea stage's room 29", "fix_island_salvage_flags(): the two salvage points' flags",
         [&] {
             // The two, then the island's salvage point for its chart, of another kind.
             const auto objects = room(rando_demo::kSeaStage, 29, "SCOB");
             // The exact number is asserted because the two points are read by position. The mask
             // 0xF0 compares the upper half of byte 9, which is where the flag's lower part lies,
             // and ignores the other half.
             ASSERT_EQ(objects.size(), 3u);
             EXPECT_EQ(uint8_t(objects[0][9]) & 0xF0, 0x80);
             EXPECT_EQ(uint8_t(objects[1][9]) & 0xF0, 0x90);
         }},
        {"add_pirate_ship_to_town_island", "room.dzr of the sea stage's room 11", "add_pirate_ship_to_town_island(): the ship's copy outside its layer",
         [&] {
             FileTypes::DZXFile dzx;
             std::stringstream in(roomFile(out, rando_demo::kSeaStage, 11));
             ASSERT_EQ(dzx.load(in), DZXError::NONE);
             bool copied = false;
             // The ship has to be found among the actors of no layer, with byte 10 zero, so the
             // original in its own layer does not satisfy the check.
             for (const DZXEntity* e : dzx.entitiesByTypeAndLayer("ACTR", DZX_NO_LAYER))
                 copied = copied || (startsWith(e->data, "Qpirate") && e->data[10] == '\0');
             EXPECT_TRUE(copied);
         }},
        {"add_final_dungeon_warp_to_stronghold", "room.dzr of the sea stage's room 1", "add_final_dungeon_warp_to_stronghold(): the warp in sea room 1",
         [&] { EXPECT_TRUE(anyStartsWith(room(rando_demo::kSeaStage, 1, "ACTR"), "Qswarp")); }},
        {"change_rock_in_volcano_island_pond", "room.dzr of Qpond's room 0", "change_rock_in_volcano_island_pond(): the rock's replacement",
         [&] {
             const auto actors = room("Qpond", 0, "ACTR");
             EXPECT_FALSE(anyStartsWith(actors, "Qrockp"));
             EXPECT_TRUE(anyStartsWith(actors, "Qrockr"));
         }},
        {"remove_phantom_boss_req_for_reefs", "room.dzr of the sea stage's room 24",
         "remove_phantom_boss_req_for_reefs(): the cannon's and the ship's switches",
         [&] {
             for (const std::string& a : room(rando_demo::kSeaStage, 24, "ACTR")) {
                 if (startsWith(a, "Qcan")) EXPECT_EQ(uint8_t(a[10]), 0xFF);
                 if (startsWith(a, "Qeship")) EXPECT_EQ(uint8_t(a[25]), 0xFF);
             }
         }},
        {"fix_stronghold_door", "room.dzb of the sea stage's room 1", "fix_stronghold_door(): the door's collision",
         [&] {
             const std::string dzb = inCopy(out, rando_demo::roomArchivePath(rando_demo::kSeaStage, 1), {"Room1.bfres", "room.dzb"});
             // The place lies 0xCDC4 bytes after a start of 0x10, and two bytes are read there.
             // The size is asserted first, since substr throws when the start is past the end and
             // returns less when the text is short.
             ASSERT_GE(dzb.size(), 0x10u + 0xCDC4u + 2u);
             EXPECT_EQ(dzb.substr(0x10 + 0xCDC4, 2), std::string("\x11\0", 2));
         }},
        {"disable_invisible_walls", "room.dzr of Qfirst's room 2", "disable_invisible_walls(): the wall's switch",
         [&] {
             const auto objects = room("Qfirst", 2, "SCOB");
             // The wall itself stays in the room with its switch changed. Its presence is
             // asserted, because the loop below would pass without a single comparison if it were
             // gone.
             ASSERT_TRUE(anyStartsWith(objects, "Qwall"));
             for (const std::string& o : objects)
                 if (startsWith(o, "Qwall")) EXPECT_EQ(uint8_t(o[11]), 0xFF);
         }},
        {"remove_fortress_revisit_cutscenes", "room.dzr of Qfort's room 0", "remove_fortress_revisit_cutscenes(): the scene's spawn and the exit to the sea",
         [&] {
             EXPECT_EQ(uint8_t(room("Qfort", 0, "PLYR").at(0)[8]), 0xFF);
             // An exit takes 12 bytes: eight for the stage's name, then the spawn, 0 here, the
             // room, 1, and two more. The length is given to the string because the literal
             // contains null characters and would otherwise end after "Qse".
             EXPECT_EQ(room("Qfort", 0, "SCLS").at(0), std::string("Qse\0\0\0\0\0\0\x01\0\xFF", 12));
         }},
        {"prevent_fairy_island_softlocks", "room.dzr of the sea stage's room 15", "prevent_fairy_island_softlocks(): the first spawn's place",
         [&] { EXPECT_EQ(room(rando_demo::kSeaStage, 15, "PLYR").at(0).substr(12, 4), std::string("\xC8\x9C\x55\x40", 4)); }},
        {"rotate_hint_givers_to_face_hints", "room.dzr of the sea stage's room 44", "rotate_hint_givers_to_face_hints(): the hub's hint giver turned",
         [&] {
             const auto actors = room(rando_demo::kSeaStage, 44, "ACTR");
             const auto giver = std::find_if(actors.begin(), actors.end(), [](const std::string& a) { return startsWith(a, "Qh"); });
             ASSERT_NE(giver, actors.end());
             // Bytes 26 and 27 hold the rotation. The check asks for a value other than zero and
             // does not fix the angle.
             EXPECT_NE(giver->substr(26, 2), std::string(2, '\0'));
         }},
        {"fix_leaf_item_model", "room.dzr of Qleafst's room 0", "fix_leaf_item_model(): the leaf gives way to the generic pickup",
         [&] {
             // Replacing means both that the old actor is gone and that the new one is there, so
             // each is checked.
             const auto actors = room("Qleafst", 0, "ACTR");
             EXPECT_FALSE(anyStartsWith(actors, "Qleaf"));
             EXPECT_TRUE(anyStartsWith(actors, "Qitem"));
         }},
        {"give_fairy_fountains_distinct_colors", "stage.dzs of the six fountains",
         "give_fairy_fountains_distinct_colors(): a hue 60 degrees apart for each fountain",
         [&] {
             // The colours are red, yellow, green, cyan, blue and magenta, one step of 60 degrees
             // each, so fountain 3 gets green. They contain null bytes, so the strings below are
             // built with a length of 3. The palette record holds the colour in bytes 6 to 8.
             const char* colours[] = {"\xFF\0\0", "\xFF\xFF\0", "\0\xFF\0", "\0\xFF\xFF", "\0\0\xFF", "\xFF\0\xFF"};
             for (int n = 1; n <= 6; ++n) {
                 const auto palettes = recordsOf(stageFile(out, "Qfount0" + std::to_string(n), "stage.dzs"), "Pale");
                 ASSERT_EQ(palettes.size(), 1u) << n;
                 EXPECT_EQ(palettes[0].substr(6, 3), std::string(colours[n - 1], 3)) << n;
             }
         }},
        {"add_stronghold_warp_button", "content/Common/Pack/permanent_2d_Us*.pack", "add_stronghold_warp_button(): the warp map's new message",
         [&] {
             for (const char* language : {"English", "Spanish", "French"})
                 EXPECT_EQ(copyMessages(out, language, "message").count("00076"), 1u) << language;
         }},
        {"implement_key_bag_and_the_screens_pictures", "content/Common/Layout/Title_00.szs, content/Common/Pack/permanent_2d_Us*.pack",
         "implement_key_bag(), show_statues_on_quest_screen(), modify_title_screen(): the pictures from the data",
         [&] {
             // The dump's pictures are 0x11 throughout, the data's blocks 0x5A: none of the
             // game's bytes stay.
             const auto image = [](const std::string& bytes) {
                 FileTypes::FLIMFile flim;
                 std::stringstream in(bytes);
                 EXPECT_EQ(flim.load(in), FLIMError::NONE);
                 return flim.imageData;
             };
             // A picture counts as the data's if it has at least one byte of the data's filling
             // and none of the dump's. A picture that was replaced in part fails on the second
             // condition.
             const auto fromData = [](const std::string& data) {
                 return data.find('\x5A') != std::string::npos && data.find('\x11') == std::string::npos;
             };
             for (const char* language : {"English", "Spanish", "French"}) {
                 const fs::path pack = out / ("content/Common/Pack/permanent_2d_Us" + std::string(language) + ".pack");
                 EXPECT_TRUE(fromData(image(nested(pack, {"BtnCollectIcon_00.szs", "timg/CollectIcon118_08^l.bflim"}))))
                     << language;
                 EXPECT_TRUE(fromData(image(nested(pack, {"BtnMapIcon_00.szs", "timg/MapBtn_00^l.bflim"})))) << language;
                 const auto units = copyMessages(out, language, "unitString");
                 EXPECT_EQ(units.count("Unit_Key_00"), 1u) << language;
                 EXPECT_EQ(units.count("Unit_Key_01"), 1u) << language;
             }
             EXPECT_EQ(copyMessages(out, "English", "unitString").at("Unit_Key_01"), std::u16string(u" +Big") + u'\0');
             for (const char* picture : {"timg/TitleLogoQseries_00^l.bflim", "timg/TitleLogoStarfold_00^l.bflim"})
                 EXPECT_TRUE(fromData(image(nested(out / "content/Common/Layout/Title_00.szs", {picture})))) << picture;
         }},
        {"game_variables", "code/ostra.rpx", "the game variables: skipped refights and the open first dungeon on, swords kept",
         [&] {
             const fs::path rpx = out / "code/ostra.rpx";
             EXPECT_EQ(moduleByte(rpx, tweakSymbolAddress("skip_rematch_bosses")), 1);
             EXPECT_EQ(moduleByte(rpx, tweakSymbolAddress("open_first_dungeon")), 1);
             EXPECT_EQ(moduleByte(rpx, tweakSymbolAddress("swordless")), 0);
             EXPECT_EQ(copy.byte(symbol("progressive_magic_always_double")), 0);
         }},
        // The pass after the item writers.
        {"set_new_game_starting_location", "code/ostra.rpx", "set_new_game_starting_location(): the new game starts on the spawn's island",
         [&] {
             EXPECT_EQ(copy.byte(0x025B508F), 44);
             EXPECT_EQ(copy.byte(0x025B50CB), 44);
             EXPECT_EQ(copy.byte(0x025B5093), 0);
         }},
        {"change_ship_starting_island", "stage.dzs of the sea stage", "change_ship_starting_island(): the boat's spawn",
         [&] {
             const auto boat = recordsOf(stageFile(out, rando_demo::kSeaStage, "stage.dzs"), "ACTR");
             ASSERT_EQ(boat.size(), 1u);
             EXPECT_EQ(boat[0][12], '\x11');
             EXPECT_EQ(be32(boat[0], 16), 0xC8F42400u);
         }},
        {"add_more_magic_jars", "room.dzr of Qfirst's rooms 2, 10, room.dzr of Qtower's room 14",
         "add_more_magic_jars(): the breakables' parameters",
         [&] {
             const auto actors = room("Qfirst", 2, "ACTR");
             // Six actors are needed because the one at index 5 is read below.
             ASSERT_GE(actors.size(), 6u);
             EXPECT_EQ(be32(actors[0], 8), 0x757FFF10u);
             EXPECT_EQ(be32(actors[2], 8), 0x757FFF09u);
             EXPECT_EQ(be32(actors[5], 8), 0x757FFF0Au);
             EXPECT_EQ(be32(room("Qfirst", 10, "ACTR").at(9), 8), 0x757FFF0Au);
             EXPECT_EQ(be32(room("Qtower", 14, "ACTR").at(1), 8), 0x707FFF0Au);
         }},
        {"add_hint_signs", "content/Common/Pack/permanent_2d_Us*.pack, room.dzr of Qfirst's room 2",
         "add_hint_signs(): the sign and its message",
         [&] {
             EXPECT_TRUE(anyStartsWith(room("Qfirst", 2, "ACTR"), "Qsigns"));
             EXPECT_EQ(copyMessages(out, "English", "message").count("00847"), 1u);
         }},
        {"update_required_bosses", "content/Common/Pack/permanent_2d_Us*.pack, room.dzr of Qfinal's room 0",
         "update_required_bosses(): the final dungeon's gate and its message",
         [&] {
             EXPECT_TRUE(anyStartsWith(room("Qfinal", 0, "ACTR"), "Qbflg"));
             EXPECT_EQ(copyMessages(out, "English", "message").count("00851"), 1u);
         }},
        {"prevent_reverse_door_softlocks", "room.dzr of Qfirst's room 13", "prevent_reverse_door_softlocks(): the switch trigger",
         [&] {
             const auto objects = room("Qfirst", 13, "SCOB");
             ASSERT_EQ(objects.size(), 1u);
             EXPECT_TRUE(startsWith(objects[0], "Qtrigs"));
         }},
        {"add_shortcut_warps_into_dungeons", "content/Common/Particle/Particle.szs, room.dzr of the sea stage's room 13",
         "add_shortcut_warps_into_dungeons(): an exit in sea room 13 and the particle in the sibling scene",
         [&] {
             EXPECT_EQ(room(rando_demo::kSeaStage, 13, "SCLS").size(), 1u);
             FileTypes::JPC scene;
             std::stringstream in(nested(out / "content/Common/Particle/Particle.szs", {"Particle.bfres", "Pscene023.jpc"}));
             ASSERT_EQ(scene.load(in), JPCError::NONE);
             EXPECT_NE(scene.particleById(0x8225), nullptr);
         }},
        {"add_boss_door_return_spawns", "room.dzr of Qwarp11's room 10", "add_boss_door_return_spawns()",
         [&] {
             size_t returns = 0;
             // Counts the 32-byte spawn records with 0x46 in byte 29. Exactly one is expected, so
             // an edit applied twice would fail.
             for (const std::string& spawn : room("Qwarp11", 10, "PLYR"))
                 returns += spawn.size() == 32 && uint8_t(spawn[29]) == 0x46;
             EXPECT_EQ(returns, 1u);
         }},
        {"shorten_spirit_auction_and_stone_door_events", "event_list.dat of Qaucti, event_list.dat of the sea stage",
         "shorten_spirit_event(), remove_sea_spirit_stone_door_event(), shorten_auction_intro_event()",
         [&] {
             const FileTypes::EventList sea = eventsOf(out, rando_demo::kSeaStage);
             // The count is asserted for the event whose actors are then read. The numbers of
             // actions after it are those left once the scenes were shortened.
             ASSERT_EQ(sea.eventsByName.count("Qspirit"), 1u);
             EXPECT_EQ(sea.eventsByName.at("Qspirit")->getActor("Qs")->actions.size(), 7u);
             EXPECT_EQ(sea.eventsByName.at("Qspirit")->getActor("CAMERA")->actions.size(), 5u);
             EXPECT_EQ(sea.eventsByName.at("Qstonedr")->getActor("Ship")->actions.size(), 2u);
             const FileTypes::EventList auction = eventsOf(out, "Qaucti");
             EXPECT_EQ(auction.eventsByName.at("AUCTION_START")->getActor("CAMERA")->actions.size(), 4u);
         }},
        {"update_entrance_events", "event_list.dat of the sea stage", "update_entrance_events(): the fall takes room 41's eighth exit",
         [&] {
             const FileTypes::EventList sea = eventsOf(out, rando_demo::kSeaStage);
             ASSERT_EQ(sea.eventsByName.count("fall"), 1u);
             const auto director = sea.eventsByName.at("fall")->getActor("DIRECTOR");
             ASSERT_TRUE(director && director->actions.size() == 2);
             const Action& change = *director->actions[1];
             EXPECT_EQ(std::get<std::string>(change.getProperty("Stage")->value).substr(0, 5), "Qdest");
             EXPECT_EQ(std::get<std::vector<int32_t>>(change.getProperty("StartCode")->value)[0], 5);
             EXPECT_EQ(std::get<std::vector<int32_t>>(change.getProperty("RoomNo")->value)[0], 9);
         }},
        {"add_sea_spirit_obstacles_to_default_layer", "room.dzr of the sea stage's room 44",
         "add_sea_spirit_obstacles_to_default_layer(): the obstacles moved out of their layer",
         [&] {
             // A moved record is not removed from its old layer: it stays as 32 zero bytes there,
             // while the actors themselves are counted among those of no layer.
             for (const std::string& moved : layerRecords(roomFile(out, rando_demo::kSeaStage, 44), "ACTR", 5))
                 EXPECT_EQ(moved, std::string(32, '\0'));
             EXPECT_EQ(layerRecords(roomFile(out, rando_demo::kSeaStage, 44), "ACTR", DZX_NO_LAYER).size(), 4u);
         }},
        {"remove_minor_pan_cs", "room.dzr of the sea stage's room 41", "remove_minor_pan_cs(): the camera scene's trigger",
         [&] {
             for (const std::string& object : room(rando_demo::kSeaStage, 41, "SCOB")) EXPECT_FALSE(startsWith(object, "Qevtrig"));
         }},
        {"fix_second_quest_locations", "content/Common/Misc/Misc.szs", "fix_second_quest_locations(): the chart's shifted place",
         [&] {
             FileTypes::ChartList charts;
             std::stringstream in(nested(out / "content/Common/Misc/Misc.szs", {"Misc.bfres", "cmapdat.bin"}));
             ASSERT_EQ(charts.load(in), ChartError::NONE);
             ASSERT_GE(charts.charts.size(), 44u);
             EXPECT_EQ(charts.charts[43].groups[3][2], 7000);
         }},
        {"restore_cross_dungeon_warps", "room.dzr of Qwarp21's room 2",
         "restore_cross_dungeon_warps(): without the warps between dungeons their rooms are the dump's",
         [&] {
             // The whole room file is compared with the dump's, so with the setting off nothing
             // else in the room may have changed either.
             EXPECT_EQ(roomFile(out, "Qwarp21", 2), roomFile(dir / "dump", "Qwarp21", 2));
             EXPECT_FALSE(anyStartsWith(room("Qwarp21", 2, "ACTR"), "Qwarpp1"));
         }},
        {"allow_nonlinear_tower_guardians", "event_list.dat of Qtower, stage.dzs of Qtower, room.dzr of Qtower's room 7",
         "allow_nonlinear_tower_guardians(): the doors, the appearing scene, the room's switches and the events",
         [&] {
             const std::string stage = stageFile(out, "Qtower", "stage.dzs");
             const auto doors = recordsOf(stage, "TGDR");
             ASSERT_GE(doors.size(), 9u);
             EXPECT_EQ(uint8_t(doors[6][11]), 0xFF);
             EXPECT_EQ(uint8_t(doors[8][11]), 0xFF);
             const auto scenes = recordsOf(stage, "EVNT");
             // The name begins at byte 1 of the record, after a leading byte, and the part
             // compared is 13 characters long.
             EXPECT_TRUE(std::any_of(scenes.begin(), scenes.end(),
                                     [](const std::string& e) { return e.substr(1, 13) == "Qappearing_ev"; }));
             const auto actors = room("Qtower", 7, "ACTR");
             for (const std::string& a : actors) {
                 if (startsWith(a, "Qmonu")) EXPECT_EQ(uint8_t(a[11]), 0x2B);
                 if (startsWith(a, "Qtwarp") || startsWith(a, "Qatt")) EXPECT_EQ(uint8_t(a[11]), 0x7F) << a.substr(0, 6);
                 if (startsWith(a, "Qenv")) EXPECT_EQ(uint8_t(a[25]), 0x7F);
             }
             // The loop above checks the actors that are there and would pass in a room without
             // them, so their presence is demanded here.
             EXPECT_TRUE(anyStartsWith(actors, "Qtwarp") && anyStartsWith(actors, "Qenv") && anyStartsWith(actors, "Qatt"));
             EXPECT_EQ(std::count_if(actors.begin(), actors.end(), [](const std::string& a) { return startsWith(a, "Qops"); }),
                       2);
             const FileTypes::EventList events = eventsOf(out, "Qtower");
             ASSERT_EQ(events.eventsByName.count("Qg1_done"), 1u);
             const auto guardian = events.eventsByName.at("Qg1_done")->getActor("Qg1");
             ASSERT_TRUE(guardian);
             // The guardian's part of the event has to contain an action that sets a switch. The
             // pointer is tested first because an entry may be null.
             EXPECT_TRUE(std::any_of(guardian->actions.begin(), guardian->actions.end(),
                                     [](const auto& a) { return a && a->name == "SW_ON"; }));
         }},
        {"add_pirate_ship_to_town_island_own_stage", "code/ostra.rpx, event_list.dat of Qshipst, content/Common/Pack/permanent_2d_Us*.pack, stage.dzs of Qshipst, room.dzr of Qshipst's room 0",
         "add_pirate_ship_to_town_island(): the ship's own stage gets its scene",
         [&] {
             // The actor must be gone from both layers that held it. Its replacement is then
             // looked for in the room as a whole, and the scene it plays in the stage's list and
             // in the event file.
             for (const uint8_t layer : {2, 3})
                 EXPECT_FALSE(anyStartsWith(layerRecords(roomFile(out, "Qshipst", 0), "ACTR", layer), "Qrm")) << int(layer);
             const auto actors = room("Qshipst", 0, "ACTR");
             EXPECT_TRUE(anyStartsWith(actors, "Qsc"));
             EXPECT_TRUE(anyStartsWith(room("Qshipst", 0, "SCOB"), "Qtarea"));
             for (const std::string& door : layerRecords(roomFile(out, "Qshipst", 0), "ACTR", 2))
                 if (startsWith(door, "Qdoor")) EXPECT_EQ(uint8_t(door[11]), 0xC4);
             const auto entries = recordsOf(stageFile(out, "Qshipst", "stage.dzs"), "EVNT");
             EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                                     [](const std::string& e) { return e.substr(1, 14) == "Qship_scene_14"; }));
             const FileTypes::EventList events = eventsOf(out, "Qshipst");
             ASSERT_EQ(events.eventsByName.count("Qship_scene_14"), 1u);
             EXPECT_TRUE(events.eventsByName.at("Qship_scene_14")->getActor("Qsc"));
             for (const char* language : {"English", "Spanish", "French"}) {
                 const auto messages = copyMessages(out, language, "message");
                 EXPECT_EQ(messages.count("00849") + messages.count("00850"), 2u) << language;
             }
             EXPECT_EQ(copy.byte(0x101BFFC4), 5);
         }},
        {"hint_tweaks", "content/Common/Pack/permanent_2d_Us*.pack",
         "the hint tweaks: the hint givers', the companion's and the archer's messages are the run's own",
         [&] {
             // Tells whether the copy's message still reads exactly as in the dump. It is true
             // only if the label exists on both sides with equal text, and the row asks for false,
             // since the run's hints must have taken the place of the dump's words.
             const auto same = [&](const char* stem, const std::string& label) {
                 const auto messages = copyMessages(out, "English", stem);
                 for (const fixtures::Message& m : rando_demo::messagesOf("English", stem))
                     if (m.label == label) return messages.count(label) && messages.at(label) == m.text;
                 return false;
             };
             for (int n = 1; n <= 10; ++n) EXPECT_FALSE(same("message4", "0" + std::to_string(13000 + n))) << n;
             EXPECT_FALSE(same("message4", "12220"));
             EXPECT_FALSE(same("message2", "03443"));
         }},
        {"update_text_replacements", "content/Common/Pack/permanent_2d_Us*.pack",
         "update_text_replacements(): each replacement message holds its template's words",
         [&] {
             std::map<std::string, std::u16string> messages;
             for (const char* stem : {"message", "message2", "message3", "message4"})
                 for (const auto& [label, text] : copyMessages(out, "English", stem)) messages[label] = text;
             for (const std::string& label : replacementLabels()) {
                 // These labels are the exceptions: the first holds the companion's hints, and the
                 // other two are changed only when the swords are removed.
                 if (label == "03443" || label == "01128" || label == "01590") continue;
                 ASSERT_EQ(messages.count(label), 1u) << label;
                 for (size_t k = 0; k < pieceCount(label, 0); ++k) {
                     const std::string word = rando_demo::piece(label, k);
                     EXPECT_NE(messages.at(label).find(std::u16string(word.begin(), word.end())), std::u16string::npos)
                         << label << " " << k;
                 }
             }
         }},
        {"show_seed_hash_on_title_screen", "content/Common/Layout/Title_00.szs", "show_seed_hash_on_title_screen(): the hash pane",
         [&] {
             FileTypes::FLYTFile layout;
             std::stringstream in(nested(out / "content/Common/Layout/Title_00.szs", {"blyt/Title_00.bflyt"}));
             ASSERT_EQ(layout.load(in), FLYTError::NONE);
             const auto& n = layout.rootPane.children[0].children[1].children[3].children;
             ASSERT_EQ(n.size(), 4u);
             const auto* pane = dynamic_cast<const OrrinWare::Layout::txt1*>(n[3].pane.get());
             ASSERT_NE(pane, nullptr);
             EXPECT_EQ(pane->text.rfind(u"Seed Hash:\n", 0), 0u);
             // "Seed Hash:" with its line break is 11 characters and the closing null makes 12, so
             // more than 12 means that at least one character of a hash is there.
             EXPECT_GT(pane->text.size(), 12u);
         }},
    };
    // The rows and the helpers they refer to are alive until this loop ends, so a visitor may call
    // check() here.
    for (const GameChange& row : rows) visit(row);
}

// The family of files a row's first file belongs to, which groups the cases.
std::string familyOf(const std::string& files) {
    // Just the first file of the list counts, and the order of the tests matters: the main module
    // is singled out before the other files of code/, and the packs before the rest of
    // content/Common/. "code/app.xml, meta/iconTex.tga" belongs to Metadata. An empty result means
    // that no family fits, which EachRowIsACaseOfItsFamily reports.
    const std::string first = files.substr(0, files.find(", "));
    if (first == "code/ostra.rpx") return "MainModule";
    if (startsWith(first, "code/") || startsWith(first, "meta/")) return "Metadata";
    if (startsWith(first, "content/Common/Pack/")) return "Messages";
    if (startsWith(first, "content/Common/")) return "CommonArchives";
    if (startsWith(first, "room.")) return "Rooms";
    if (startsWith(first, "stage.")) return "Stages";
    if (startsWith(first, "event_list.")) return "Events";
    return "";
}
// The families the cases are instantiated for.
const char* const kChangeFamilies[] = {"Metadata", "MainModule", "Messages", "CommonArchives", "Rooms", "Stages", "Events"};

// A row's name and where it is, for its case.
struct GameChangeCase {
    std::string name, file, change;
};
// GoogleTest finds this function by its name and argument and uses it to print a parameter.
// Without it a failure would show the bytes of the struct.
void PrintTo(const GameChangeCase& c, std::ostream* os) { *os << c.name; }
std::vector<GameChangeCase> gameChangeCases(const std::string& family) {
    std::vector<GameChangeCase> cases;
    // Called while GoogleTest sets up its parameterised tests, before any test has run. An empty
    // ChangedCopy is passed for that reason: listing the cases must not start the long run of the
    // program.
    forEachGameChange(ChangedCopy{}, [&](const GameChange& row) {
        if (familyOf(row.file) == family) cases.push_back({row.name, row.file, row.change});
    });
    return cases;
}

// The demo copy with every game change of both passes, made once. Under CTest the case
// TheChangedCopyIsMade makes it into the folder KS_MAKE_CHANGED_COPY names, and every case reads
// it from there through KS_CHANGED_COPY (tests/fill/CMakeLists.txt); a program run by hand makes
// it with its first case and keeps it for the others, and for a look when a case failed.
struct ChangedCopyRun {
    std::unique_ptr<ks::test::TempDir> temp;  // the copy's folder when none is named
    fs::path dir;
    std::string out;  // what the program printed
    ChangedCopy read;
};
// Shared by the tests of this program. It is filled by the first call of changedCopy and released
// by ChangedCopyKeeper after the last test.
ChangedCopyRun* g_changedCopy = nullptr;
const ChangedCopyRun& changedCopy() {
    // Later calls return at once, so a process makes or loads the copy a single time however many
    // cases ask for it.
    if (g_changedCopy) return *g_changedCopy;
    auto* run = new ChangedCopyRun;
    const char* made = std::getenv("KS_CHANGED_COPY");
    const char* make = std::getenv("KS_MAKE_CHANGED_COPY");
    const fs::path outFile = "program output.txt";
    // A folder named for reading comes before one named for making, and a variable that is set but
    // empty counts as not set. In this case the program is not run at all: its printed text is
    // read from the file that the making process left in the folder.
    if (made && *made) {
        run->dir = made;
        run->out = ks::test::read_text(run->dir / outFile);
    } else {
        if (make && *make) {
            run->dir = make;
            // A copy left by an earlier run would mix with the new one, so the named folder is
            // emptied first.
            fs::remove_all(run->dir);
            fs::create_directories(run->dir);
        } else {
            run->temp = std::make_unique<ks::test::TempDir>();
            run->dir = run->temp->path();
        }
        run->out = demoRun(run->dir, {"seed: EveryChange", "scout_hints: true", "bow_hints: true", "item_hints: 4",
                                      "location_hints: 2"})
                       .out;
        // The output is saved for the processes that read the copy later, because they check it
        // for an error message as well. It is written after the run, so it cannot disturb the
        // run's own files.
        if (make && *make) ks::test::write_text(run->dir / outFile, run->out);
    }
    const fs::path out = run->dir / "out";
    // Loads both modules and the symbols at once. The rows keep reading from this one object, and
    // it stays valid because it lives as long as the run it belongs to.
    run->read = ChangedCopy{run->dir, out, ModuleImage(out / "code/ostra.rpx"), ModuleImage(run->dir / "dump/code/ostra.rpx"),
                            customSymbols(run->dir)};
    g_changedCopy = run;
    return *run;
}
class ChangedCopyKeeper : public ::testing::Environment {
 public:
    // Called once after all tests. If a test failed and the copy is in a temporary folder of this
    // process, the path is printed and the object is deliberately not deleted, since the
    // destructor of TempDir would remove the folder. Otherwise the object is deleted; deleting a
    // null pointer does nothing if no test asked for the copy.
    void TearDown() override {
        if (g_changedCopy && g_changedCopy->temp && ::testing::UnitTest::GetInstance()->Failed()) {
            std::fprintf(stderr, "kept the failed rows' folder %s\n", g_changedCopy->dir.string().c_str());
            // Left undestroyed, the folder stays.
            g_changedCopy = nullptr;
            return;
        }
        delete g_changedCopy;
        g_changedCopy = nullptr;
    }
};
// Registered when the program is loaded, before main runs the tests. GoogleTest takes ownership of
// the object and deletes it itself, so the pointer kept here must not be deleted.
[[maybe_unused]] ::testing::Environment* const g_changedCopyKeeper =
    ::testing::AddGlobalTestEnvironment(new ChangedCopyKeeper);

// The run that made the copy ended well: no error message, no failure in its error log.
void expectACleanRun(const ChangedCopyRun& run) {
    // A fatal assertion leaves this function alone and not its caller, so a test that goes on to
    // read the copy has to ask HasFatalFailure afterwards.
    ASSERT_EQ(run.out.find("An error has occured"), std::string::npos)
        << run.out << ks::test::read_text(run.dir / "Error Log.txt");
    ASSERT_TRUE(failureLines(run.dir / "Error Log.txt").empty()) << joined(failureLines(run.dir / "Error Log.txt"));
}

// The one changed copy of the run, made cleanly (under CTest, the cases that read it wait for it).
TEST(RandoGameChanges, TheChangedCopyIsMade) { expectACleanRun(changedCopy()); }

// The parameter carries names only. The row with its check is looked up again when the test runs,
// because a check is bound to the call of forEachGameChange that built it.
class RandoGameChange : public ::testing::TestWithParam<GameChangeCase> {};

// One game change, read back from the one changed copy.
TEST_P(RandoGameChange, IsInTheCopy) {
    const ChangedCopyRun& run = changedCopy();
    expectACleanRun(run);
    // With a failed run the copy is incomplete, and the row's check would add misleading failures
    // or throw, so the case ends here.
    if (HasFatalFailure()) return;
    bool found = false;
    forEachGameChange(run.read, [&](const GameChange& row) {
        // Goes through the whole table and runs the one row that has the case's name. The flag
        // shows afterwards that there was such a row, as the case would otherwise pass without a
        // check.
        if (row.name != GetParam().name) return;
        found = true;
        SCOPED_TRACE(std::string(row.file) + ": " + row.change);
        row.check();
    });
    EXPECT_TRUE(found) << GetParam().name;
}

// Every row is one case: its name is its own, and its files belong to a family that has cases.
TEST(RandoGameChanges, EachRowIsACaseOfItsFamily) {
    std::set<std::string> names;
    size_t rows = 0;
    forEachGameChange(ChangedCopy{}, [&](const GameChange& row) {
        ++rows;
        // insert reports false for a name that is already in the set. Two rows of one name would
        // also make each of their cases run both checks.
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_NE(std::find(std::begin(kChangeFamilies), std::end(kChangeFamilies), familyOf(row.file)),
                  std::end(kChangeFamilies))
            << row.name << ": " << row.file;
    });
    size_t cases = 0;
    // Adds up the cases over the families. If the sum equals the number of rows, no row was left
    // out because of an unknown family and none was counted twice.
    for (const char* family : kChangeFamilies) cases += gameChangeCases(family).size();
    EXPECT_EQ(cases, rows);
}

std::string caseName(const ::testing::TestParamInfo<GameChangeCase>& info) { return info.param.name; }
// One instantiation per family puts the family in front of the test's name, as in
// MainModule/RandoGameChange.IsInTheCopy/writeLocations, so a filter can pick a group of changes.
// A new family needs an entry in kChangeFamilies and an instantiation here.
INSTANTIATE_TEST_SUITE_P(Metadata, RandoGameChange, ::testing::ValuesIn(gameChangeCases("Metadata")), caseName);
INSTANTIATE_TEST_SUITE_P(MainModule, RandoGameChange, ::testing::ValuesIn(gameChangeCases("MainModule")), caseName);
INSTANTIATE_TEST_SUITE_P(Messages, RandoGameChange, ::testing::ValuesIn(gameChangeCases("Messages")), caseName);
INSTANTIATE_TEST_SUITE_P(CommonArchives, RandoGameChange, ::testing::ValuesIn(gameChangeCases("CommonArchives")),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Rooms, RandoGameChange, ::testing::ValuesIn(gameChangeCases("Rooms")), caseName);
INSTANTIATE_TEST_SUITE_P(Stages, RandoGameChange, ::testing::ValuesIn(gameChangeCases("Stages")), caseName);
INSTANTIATE_TEST_SUITE_P(Events, RandoGameChange, ::testing::ValuesIn(gameChangeCases("Events")), caseName);
