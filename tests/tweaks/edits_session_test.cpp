// A miniature dump (packed main module, the title's XML files, one language's message
// archives and a stage archive) repacked with every edit of the game files queued.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "filetypes/dzx.h"
#include "filetypes/msbt.h"
#include "filetypes/sarc.h"
#include "filetypes/wiiurpx.h"
#include "filetypes/yaz0.h"
#include "logic/hint.hpp"
#include "logic/location.hpp"
#include "logic/log_capture.hpp"
#include "logic/world.hpp"
#include "seedgen/settings.h"
#include "support/builders.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "tweaks/code_edits.h"
#include "tweaks/custom_symbols.h"
#include "tweaks/game_module.h"
#include "tweaks/game_names.h"
#include "tweaks/item_edits.h"
#include "tweaks/message_edits.h"
#include "tweaks/patch_diff.h"
#include "tweaks/title_edits.h"
#include "utility/error_log.h"

namespace {
namespace fs = std::filesystem;
using namespace tweaks_test;

using fixtures::readAll;
using fixtures::unyaz0;
using fixtures::writeAll;
using fixtures::yaz0;
using fixtures::member;
using fixtures::sarcOf;
// Turns a module into the packed form the dump holds. The expected magic is split into two
// literals because the "E" of "ELF" is a hex digit and would be read into the \x7F escape. The
// checks are EXPECT because ASSERT cannot be used in a function that returns a value.
std::string packRpx(const FileTypes::ELF& elf) {
  const std::string file = gameModuleFile(elf);
  EXPECT_EQ(file.substr(0, 4), "\x7F" "ELF");
  std::stringstream in(file), out;
  EXPECT_EQ(compressRPX(in, out), RPXError::NONE);
  return out.str();
}
// Reverses packRpx, so a repacked module can be compared with the one the fixture kept. The stream
// is rewound so that loading starts at the first byte, wherever decompression left the read
// position.
FileTypes::ELF unpackRpx(const std::string& rpx) {
  std::stringstream in(rpx), elfBytes;
  EXPECT_EQ(decompressRPX(in, elfBytes), RPXError::NONE);
  FileTypes::ELF elf;
  elfBytes.seekg(0);
  EXPECT_EQ(elf.load(elfBytes), ELFError::NONE);
  return elf;
}
// Spells the session path from the pack down to the parsed messages: open the pack as SARC, take
// the stem's .szs, undo YAZ0, open the inner SARC, and read its .msbt as MSBT. messagesOut undoes
// the same layers by hand on the output.
std::string pathOf(const std::string& stem, const std::string& language = "English") {
  return "content/Common/Pack/permanent_2d_Us" + language + ".pack@SARC@" + stem + "_msbt.szs@YAZ0@SARC@" + stem +
         ".msbt@MSBT";
}
// Gives the hint an English text and no other; the test with several languages fills the map
// itself.
Hint hint(const std::u16string& english) {
  Hint h;
  h.text["English"] = english;
  return h;
}

// Builds a new dump and output folder for each test, but works through state shared by the whole
// program: the global session, the custom symbols, the edit names and the log. SetUp installs all
// of it. TearDown must end the run and put the names back, or the next test would start from this
// one's state.
class EditsSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // The names are saved before they are replaced, so TearDown can restore them. "Qh" is also the
    // name of the actor in the stage file below, and "Qa Zu! " is what the tests pass to
    // hintGiverGreeting for the text they expect.
    savedNames = editNames();
    setEditNames({"Qh", u"Qa Zu! "});
    dump = tmp.path() / "dump";
    out = tmp.path() / "out";
    // The unpacked module is kept as the baseline that changedRanges compares the repacked one
    // with.
    module = gameModule();
    writeAll(dump / "code/ostra.rpx", packRpx(module));
    writeAll(dump / "code/app.xml", "<app><title_id>0005000012345678</title_id></app>");
    // Starts at 01000000, so finding 02080000 in the output proves that the edit ran.
    writeAll(dump / "code/cos.xml", "<app><max_codesize>01000000</max_codesize></app>");
    writeAll(dump / "meta/meta.xml", metaXml());
    std::vector<std::pair<std::string, std::string>> pack;
    // The labels and styles are chosen for the edits that look them up. 00122 has style 5 and
    // 00279 style 3, and the tests expect those styles again on the new messages 00165 and 00278.
    // 00305 holds the generic chart name to be replaced, and 00101 ends in a control tag.
    const std::vector<std::vector<fixtures::Message>> files{
        {{"00122", 5, u"key"}, {"00279", 3, u"magic model"}, {"00305", 0, u"You got the generic chart!"},
         {"00101", 0, u"old" + std::u16string{0x000E, 1, 6, 2, 9}}},
        {{"03443", 0, u"old"}, {"03447", 0, u"old alt"}},
        {{"06600", 0, u"three"}},
        {{"12000", 0, u"giver"}, {"12220", 0, u"bow"}},
    };
    // Runs parallel to `files`: stem i names the archive that holds message list i, so both need
    // the same length and order.
    const char* stems[] = {"message", "message2", "message3", "message4"};
    for (size_t i = 0; i < 4; ++i)
      pack.emplace_back(std::string(stems[i]) + "_msbt.szs",
                        yaz0(sarcOf({{std::string(stems[i]) + ".msbt", fixtures::msbt(files[i])}})));
    // The word "double" is what the damage message edit replaces with a multiplier.
    pack.emplace_back("SequenceWindow_00_msbt.szs",
                      yaz0(sarcOf({{"SequenceWindow_00.msbt",
                                    fixtures::msbt({{"T_Msg_00_hardmode00", 0, u"Foes deal double damage."}})}})));
    writeAll(dump / "content/Common/Pack/permanent_2d_UsEnglish.pack", sarcOf(pack));
    // The actor's name is built with an explicit length of 8, since a plain literal would end at
    // its first null. With 24 zero bytes after it the entity is 32 bytes long.
    writeAll(dump / "content/Common/Stage/Qzz_Stage.szs",
             yaz0(sarcOf({{"stage.dzs", fixtures::dzx({{"ACTR", {std::string("Qh\0\0\0\0\0\0", 8) + std::string(24, '\0')}}})}})));
    // The output gets the dump's folders but no files, so a file found there later came from the
    // session.
    for (const char* d : {"code", "meta", "content/Common/Pack", "content/Common/Stage"}) fs::create_directories(out / d);
    // The dump must be complete before this point. If init fails, the assertion ends SetUp and the
    // test body is skipped, but TearDown still runs.
    ASSERT_TRUE(globalSession().init(dump, out));
    // The names match those the tests pass to spinItemEdit and dungeonItemFunctionEdit. The nine
    // progressive functions share one address, different from the other two, so a check can tell
    // which kind of function was written.
    SymbolMap symbols{{"spin_item_func", 0x02400000}, {"d1_small_key_item_get_func", 0x02400100}};
    for (const char* name : {"progressive_sword_item_func", "progressive_shield_item_func", "progressive_bow_item_func",
                             "progressive_wallet_item_func", "progressive_bomb_bag_item_func",
                             "progressive_quiver_item_func", "progressive_camera_item_func",
                             "progressive_sail_item_func", "progressive_magic_meter_item_func"})
      symbols[name] = 0x02410000;
    setCustomSymbols(symbols);
    // Comes last, so the tests' check for an empty log covers their own work and not the setup.
    logic_test::clearLog();
  }
  void TearDown() override {
    // The folders go with the fixture; the session lets go of the output folder first.
    globalSession().endRun();
    clearCustomSymbols();
    setEditNames(savedNames);
  }
  // Gives every long and short name the value "x", so a title found in the output can only have
  // come from the edit.
  static std::string metaXml() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<menu>\n  <title_id>0005000012345678</title_id>\n";
    for (const char* e : {"longname_en", "longname_fr", "longname_es", "longname_pt", "shortname_en", "shortname_fr",
                          "shortname_es", "shortname_pt"})
      xml += std::string("  <") + e + ">x</" + e + ">\n";
    return xml + "</menu>\n";
  }
  // Returns the session's own entry by reference. Calling it again with the same path adds to the
  // same file's edits, as the two message2 calls below rely on.
  RandoSession::CacheEntry& entry(const std::string& path) { return globalSession().openEntry(path); }
  // Reads the messages back from the written pack rather than from the session's memory, so it
  // also tests that each layer was packed again properly. It can be used once repackAll has
  // succeeded.
  FileTypes::MSBTFile messagesOut(const std::string& stem, const std::string& language = "English") {
    const std::string pack = readAll(out / ("content/Common/Pack/permanent_2d_Us" + language + ".pack"));
    const std::string inner = unyaz0(member(pack, stem + "_msbt.szs"));
    std::stringstream in(member(inner, stem + ".msbt"));
    FileTypes::MSBTFile file;
    EXPECT_EQ(file.load(in), LMSError::NONE);
    return file;
  }

  ks::test::TempDir tmp;
  fs::path dump, out;
  FileTypes::ELF module;
  EditNames savedNames;
};

TEST_F(EditsSession, EveryEditReachesTheRepackedFiles) {
  // The patch writes four bytes at 0x02000010 and also gives a relocation for that address. The
  // second block lies far away, at 0x025B6000.
  writeAll(tmp.path() / "patch_diff.yaml",
           "Data:\n  0x02000010: [1, 2, 3, 4]\n  0x025B6000: [5, 6]\n"
           "Relocations:\n  - {r_offset: 0x02000010, r_info: 0x201, r_addend: 0x10}\n");
  // Works on the global session, so it must follow init. It comes before the loop below, which
  // puts the patch ahead of the other edits of the main module.
  ASSERT_EQ(Apply_Patch(tmp.path() / "patch_diff.yaml"), TweakError::NONE);
  RandoSession::CacheEntry& elf = entry(kMainModulePath);
  // Each edit is taken by value because elements of a braced list are const: the loop's copy can
  // be moved into the queue, the element itself cannot.
  for (EditAction edit : {crawlSpeedEdit(), grappleAnimationSpeedEdit(), blockMoveAnimationEdit(), miscAnimationsEdit(),
                          stoneHeadEdit(), codeSizeEdit(), relocationClearingEdit(), swordlessRelocationEdit(),
                          spinItemEdit("spin_item_func"), progressiveFunctionEdit(), fieldItemNoOpEdit(),
                          statueRewardColourEdit(), statueRelocationEdit(itemGetAddendOffset(163), 0x02ABC000),
                          startingHealthEdit(kGameData + 0x100, 12), startingMagicEdit(kGameData + 0x104, 32),
                          damageMultiplierEdit(kGameData + 0x108, 4.5f), pigColorEdit(kGameData + 0x10C, 1),
                          gameVariableEdit(true, kGameData + 0x110), casualClothesEdit(kGameData + 0x111),
                          startingGearEdit({0x20, 0x21}, kGameData + 0x120), preferenceEdit({kGameData + 0x130,
                          kGameData + 0x131, kGameData + 0x132, kGameData + 0x133, kGameData + 0x134}, Settings()),
                          fieldItemPointerEdit(itemRecord28(0x30), 0x10123456),
                          fieldItemRelocationEdit(itemRecord28(0x30), 0x201, 0x123456),
                          fieldItemCopyEdit(itemRecord36(0x30), itemRecord28(0x30), 0), itemByteDefaultEdit(itemEntry4(0)),
                          shopUniquenessBitEdit(0x101EAEA4), shopItemOffsetEdit(itemDisplayEntry(0x13), {}, 0x13),
                          dungeonItemFunctionEdit(0x40, {{0x40, "d1_small_key_item_get_func"}}),
                          dungeonItemTableEdit(itemRecord28(0x40), 0x1004E448, itemRecord36(0x40)),
                          dungeonItemCopyEdit({itemRecord28(0x40), 0x201, 0x4E448}, {itemRecord36(0x40), 0x201, 0x4E448},
                                              itemRecord36(0x15), itemRecord36(0x40), itemRecord28(0x40),
                                              itemRecord28(0x15), itemEntry4(0x40), 0x14281E05),
                          lastHintMessageNumberEdit(kGameData + 0x140, 1), alternativeHintSwitchEdit(kGameData + 0x144)})
    elf.queueEdit(std::move(edit));
  entry("meta/meta.xml").queueEdit(titleNameEdit());
  entry("code/app.xml").queueEdit(titleIdEdit());
  entry("code/cos.xml").queueEdit(codeSizeLimitEdit());

  World world;
  // The world refers to the giver by address, and the hint edits refer to the world by address.
  // Both must therefore stay alive until repackAll has run the edits. The label names the message
  // that the hint replaces.
  Location giver;
  giver.messageLabel = "12000";
  world.hintGiverHints[&giver] = {hint(u"Look west.")};
  world.bowHintGiverHints = {hint(u"Bow.")};
  Item key(static_cast<GameItem>(0x40), &world);
  key.setName("English", Text::Type::PRETTY, "Qx Key");
  // Instant text is queued first on all four files, ahead of the edits that replace whole texts in
  // them.
  for (const char* stem : {"message", "message2", "message3", "message4"}) entry(pathOf(stem)).queueEdit(instantTextEdit());
  auto& message = entry(pathOf("message"));
  message.queueEdit(textReplacementEdit("English", "00101", {{"English", u"replaced"}}));
  // Chart item 204 has its message at 101 + 204 = 305, the 00305 of the fixture.
  message.queueEdit(chartMessageEdit(204, chartNameStart("English"), u"Chart 7"));
  message.queueEdit(magicMessageEdit({{"English", u"Magic!"}}, "English"));
  // By the same sum, item 0x40 (64) gets the new message 00165, and item 0x15 (21) leads to 00122,
  // whose style 5 the new message is expected to have.
  message.queueEdit(dungeonItemMessageEdit(0x40, 0x15, {{"English", u"You got "}}, "English", key));
  entry(pathOf("message2")).queueEdit(messageTextEdit("03443", u"boat"));
  entry(pathOf("message2")).queueEdit(alternativeHintTextEdit(u"alt"));
  entry(pathOf("message4")).queueEdit(hintGiverMessageEdit(&world, "English"));
  entry(pathOf("message4")).queueEdit(bowHintGiverMessageEdit(&world, "English"));
  entry(pathOf("SequenceWindow_00")).queueEdit(damageMessageEdit("English", 4.5f));

  // An ASSERT, because everything after it reads the files this call writes.
  ASSERT_TRUE(globalSession().repackAll());
  EXPECT_TRUE(logic_test::loggedLines().empty()) << logic_test::lastLogLine();

  const FileTypes::ELF repacked = unpackRpx(readAll(out / "code/ostra.rpx"));
  const auto ranges = changedRanges(module, repacked);
  // Looks for the wanted bytes inside a changed range instead of asking for an equal one, since
  // neighbouring edits can form one longer range. Four bytes wanted at offset 0x12 are found in an
  // eight-byte range at 0x10 by comparing from position 2.
  const auto has = [&](const ByteRange& wanted) {
    for (const ByteRange& r : ranges)
      if (r.section == wanted.section && r.offset <= wanted.offset &&
          wanted.offset + wanted.bytes.size() <= r.offset + r.bytes.size() &&
          r.bytes.compare(wanted.offset - r.offset, wanted.bytes.size(), wanted.bytes) == 0)
        return true;
    return false;
  };
  // Values are given by address with `at`, or by section and offset with `in`. Code addresses
  // appear in relocations less 0x02000000: 0x02400000 becomes 0x00400000. Offset 0x1E254 is 12 *
  // 10289 + 8, the addend word of a 12-byte relocation row, and the 12 zero bytes are one whole
  // row cleared. 4.5f is stored as 0x40900000, and the gear list 0x20, 0x21 ends in 0xFF.
  for (const ByteRange& wanted : {at(0x02000010, "\x01\x02\x03\x04"), in(2, 0x5B6000, "\x05\x06"),
                                  in(7, 0x14EC04, be32(0x355C4)), in(32, 28, be32(0x00379000)),
                                  in(7, 1837800, std::string(12, '\0')), in(9, 0x1E254, be32(0x00400000)),
                                  in(9, 0x1DCFC, be32(0x00410000)), at(0x101E6068, "\x07"),
                                  at(kGameData + 0x108, be32(0x40900000)), at(kGameData + 0x120, "\x20\x21\xFF"),
                                  at(itemRecord28(0x40), be32(0x1004E448)), at(itemEntry4(0x40), be32(0x14281E05)),
                                  at(kGameData + 0x140, be32(3444)), at(0x02508B50, be32(0x3880000A))})
    EXPECT_TRUE(has(wanted)) << ::testing::PrintToString(wanted);
  // A relocation row takes 12 bytes, so the first table has gained one row and the second three.
  // An edit that adds a row instead of changing one alters these sums.
  EXPECT_EQ(repacked.sections[7].data.size(), kRela7Size + 12);
  EXPECT_EQ(repacked.sections[9].data.size(), kRela9Size + 36);

  EXPECT_NE(readAll(out / "meta/meta.xml").find("<shortname_en>The Starfold HD Randomizer</shortname_en>"), std::string::npos);
  EXPECT_NE(readAll(out / "code/app.xml").find(kRandomizerTitleId), std::string::npos);
  EXPECT_NE(readAll(out / "code/cos.xml").find("<max_codesize>02080000</max_codesize>"), std::string::npos);

  // 00278 and 00165 were not in the input, so finding them shows that messages can be added as
  // well as changed. `at` throws if a label is missing, which fails the test.
  auto first = messagesOut("message");
  EXPECT_EQ(first.messages.at("00101").text.text, u"replaced");
  EXPECT_EQ(first.messages.at("00305").text.text, u"You got the Chart 7!");
  EXPECT_EQ(first.messages.at("00278").text.text, u"Magic!");
  EXPECT_EQ(first.messages.at("00278").style, 3u);
  EXPECT_EQ(first.messages.at("00165").style, 5u);
  // No text edit rewrites 00122, so the 1 here shows that instant text reached it.
  EXPECT_EQ(first.messages.at("00122").attributes.attr2, 1);
  auto second = messagesOut("message2");
  EXPECT_EQ(second.messages.at("03443").text.text, u"boat");
  EXPECT_EQ(second.messages.at("03447").text.text, u"alt");
  auto fourth = messagesOut("message4");
  // The giver's text is the greeting, the hint, a null and four line breaks. The null is added as
  // a single character, because a literal starting with it would be taken as empty. The bow hint
  // below has the same ending but no greeting.
  EXPECT_EQ(fourth.messages.at("12000").text.text, hintGiverGreeting(u"Qa Zu! ") + u"Look west." + u'\0' + u"\n\n\n\n");
  EXPECT_EQ(fourth.messages.at("12220").text.text, u"Bow." + std::u16string(1, u'\0') + u"\n\n\n\n");
  // The message shows 4.5 as "4x", dropping the fraction, while the module above stores the exact
  // value.
  EXPECT_EQ(messagesOut("SequenceWindow_00").messages.at("T_Msg_00_hardmode00").text.text, u"Foes deal 4x damage.");
}

// An edit that cannot do its work (a wrong class, a half-failed store, an exception) fails its
// file and the run: each is named with its file, the first as the run's cause, and no file of
// the run is written, not even those whose edits were all made.
TEST_F(EditsSession, AFailedEditFailsTheRunNamingEachFailure) {
  // The path stops at stage.dzs with no format after it, so the edit is handed a RawFile and
  // parses it as DZX itself.
  const std::string stagePath = "content/Common/Stage/Qzz_Stage.szs@YAZ0@SARC@stage.dzs";
  // This edit is sound and would turn the actor's name "Qh" into "Qx". It is there to show that a
  // file whose edits succeed is still held back when another file fails.
  entry(stagePath).queueEdit(guardEdit("rename", [](RandoSession*, FileType* file) -> EditResult {
    auto* raw = editTarget<RawFile>(file);
    return raw ? editRawAsDzx(*raw, [](FileTypes::DZXFile& dzx) {
      dzx.entitiesByType("ACTR")[0]->data[1] = 'x';
      return editDone();
    }) : wrongFileClass();
  }));
  RandoSession::CacheEntry& elf = entry(kMainModulePath);
  // The address just past the second data block, used to place a store across its end.
  const uint32_t end = kGameData2 + kGameData2Size;
  // A message edit queued on the module meets the wrong file class. It is the first to fail, so
  // its text is the one expected as the cause.
  elf.queueEdit(damageMessageEdit("English", 3.0f));
  // Three items and the closing 0xFF need four bytes, but two remain before the end, so part of
  // the list has nowhere to go.
  elf.queueEdit(startingGearEdit({1, 2, 3}, end - 2));
  // The exception must end as a failure of this edit: the test expects repackAll to return false,
  // not to throw.
  elf.queueEdit(guardEdit("throws", [](RandoSession*, FileType*) -> EditResult { throw std::out_of_range("at"); }));
  // A valid edit queued after the failing ones, in the same file.
  elf.queueEdit(startingMagicEdit(kGameData, 9));
  entry(pathOf("message")).queueEdit(messageTextEdit("00122", u"first"));
  // Taken after the edits are queued, so the comparison at the end shows what repackAll alone
  // changed in the output.
  const auto before = fixtures::filesBelow(out);

  // Errors left by earlier work would otherwise be reported as the first cause.
  ErrorLog::getInstance().clearLastErrors();
  EXPECT_FALSE(globalSession().repackAll());
  const std::string prefix = std::string("Could not edit ") + kMainModulePath + ": ";
  // The cause is made of the file's path, the edit's own label and the reason, joined by colons.
  EXPECT_EQ(ErrorLog::getInstance().firstCause(),
            prefix + "damage multiplier message: the file is not of the kind this edit is for");

  EXPECT_EQ(fixtures::filesBelow(out), before);
}
TEST_F(EditsSession, LanguagePacksAreEditedSideBySide) {
  // The word each language uses for double damage, which the edit must find and replace. English
  // is absent because SetUp has already written its pack.
  const std::pair<const char*, std::u16string> languages[] = {
      {"Spanish", u"el doble"}, {"French", u"doubl\u00E9s"}};
  for (const auto& [language, word] : languages) {
    // A smaller pack than the English one, with just the two message files this test edits. The
    // angle brackets mark the edges of the word, so a replacement that takes too much or too
    // little shows.
    const std::string pack = sarcOf(
        {{"message4_msbt.szs",
          yaz0(sarcOf({{"message4.msbt", fixtures::msbt({{"12000", 0, u"x" + std::u16string{0x000E, 1, 2, 2, 9}}})}}))},
         {"SequenceWindow_00_msbt.szs",
          yaz0(sarcOf({{"SequenceWindow_00.msbt", fixtures::msbt({{"T_Msg_00_hardmode00", 0, u"<" + word + u">"}})}}))}});
    // SetUp has already started the session, but these packs are in place before `entry` opens
    // them below.
    writeAll(dump / "content/Common/Pack" / ("permanent_2d_Us" + std::string(language) + ".pack"), pack);
  }
  World world;
  Location giver;
  giver.messageLabel = "12000";
  // One hint carries all three texts, and the edits of the three packs read it through the same
  // world. Each must pick its own language, and the world must outlive repackAll.
  Hint shared;
  shared.text = {{"English", u"West."}, {"Spanish", u"Oeste."}, {"French", u"Ouest."}};
  world.hintGiverHints[&giver] = {shared};
  for (const char* language : {"English", "Spanish", "French"}) {
    entry(pathOf("message4", language)).queueEdit(instantTextEdit());
    entry(pathOf("message4", language)).queueEdit(hintGiverMessageEdit(&world, language));
    entry(pathOf("SequenceWindow_00", language)).queueEdit(damageMessageEdit(language, 3.0f));
  }
  ASSERT_TRUE(globalSession().repackAll());
  EXPECT_TRUE(logic_test::loggedLines().empty()) << logic_test::lastLogLine();
  const std::pair<const char*, std::u16string> expected[] = {
      {"English", u"West."}, {"Spanish", u"Oeste."}, {"French", u"Ouest."}};
  // The greeting and the ending are the same in all three languages; the hint's text alone
  // differs.
  for (const auto& [language, text] : expected) {
    auto hints = messagesOut("message4", language);
    EXPECT_EQ(hints.messages.at("12000").text.text, hintGiverGreeting(u"Qa Zu! ") + text + u'\0' + u"\n\n\n\n");
    // The mark set by instant text is still there after the hint edit has replaced the message's
    // text.
    EXPECT_EQ(hints.messages.at("12000").attributes.attr2, 1);
  }
  // 3.0 is written as "3x" and the brackets are intact, so exactly the language's own word was
  // replaced.
  EXPECT_EQ(messagesOut("SequenceWindow_00", "Spanish").messages.at("T_Msg_00_hardmode00").text.text, u"<3x>");
  EXPECT_EQ(messagesOut("SequenceWindow_00", "French").messages.at("T_Msg_00_hardmode00").text.text, u"<3x>");
  EXPECT_EQ(messagesOut("SequenceWindow_00").messages.at("T_Msg_00_hardmode00").text.text, u"Foes deal 3x damage.");
}
}  // namespace
