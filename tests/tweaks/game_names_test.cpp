/*
 * Checks the two readers that fill name structures from YAML sections. A good section returns an
 * empty string and fills the structure; a bad one returns the key at fault and leaves the
 * structure as it was. The bad sections are made by swapping one line of a valid text, so one key
 * is wrong at a time.
 */
#include "tweaks/game_names.h"

#include <gtest/gtest.h>

namespace {
// The text starts with a line break, so even the first key has one before it. The search for a key
// in the bad-entry test relies on that.
const char* const kValid = R"(
item_actor_high_byte: ItmHiA
item_actor_low_byte: ItmLoB
further_item_actor: ItmFur
field_item_actor: FldItm
flying_field_item_actor: FldItmFl
paired_stage_trigger_actor: TrgActXY
special_island_inner_cave_area: Odd Inner Cave
special_island_area: Odd Island
special_island_interior_area: Odd Interior
warp_exit_event: warp_out
salvage_point_actors: [Salv0, Salv1, Salv2, Salv3, Salv4, Salv5]
object_item_actors: [Pot0, Pot1, Pot2, Pot3, Pot4, Pot5, Pot6, Pot7, Pot8, Pot9, Pot10, Pot11]
rotation_item_actors: [CrateA, CrateB]
paired_stages: [PairOne, PairTwo]
dungeons_in_place_order: [One, Two, Tower, Hold, Five, Six]
)";

TEST(PatchingNames, ReadsEveryRole) {
  PatchingNames names;
  names.seaStage = "Qzz";  // the file's top-level key, not the section's
  ASSERT_EQ(readPatchingNames(YAML::Load(kValid), names), "");
  EXPECT_EQ(names.seaStage, "Qzz");
  EXPECT_EQ(names.itemActorHigh, "ItmHiA");
  EXPECT_EQ(names.salvageActors[5], "Salv5");
  EXPECT_EQ(names.zRotItemActors[11], "Pot11");
  // The stronghold is the fourth entry of the dungeon list, so that list's order carries meaning.
  EXPECT_EQ(names.stronghold(), "Hold");
  EXPECT_EQ(names.specialIslandInterior, "Odd Interior");
}

TEST(PatchingNames, BadEntriesNameTheirKeyAndChangeNothing) {
  struct Case {
    std::string key;
    std::string replacement;  // empty: the key is left out
  };
  const Case cases[] = {
      {"item_actor_high_byte", ""},
      {"item_actor_low_byte", "item_actor_low_byte: NineChars"},
      {"paired_stage_trigger_actor", "paired_stage_trigger_actor: Trg"},
      {"salvage_point_actors", "salvage_point_actors: [Salv0, Salv1]"},
      {"object_item_actors", "object_item_actors: Pot0"},
      {"rotation_item_actors", "rotation_item_actors: [CrateA, [x]]"},
      {"dungeons_in_place_order", ""},
  };
  for (const Case& c : cases) {
    std::string text = kValid;
    // The search includes the line break before the key, so a key that is the tail of a longer one
    // cannot match; the + 1 then steps onto the key itself.
    const auto at = text.find("\n" + c.key + ":") + 1;
    text.replace(at, text.find('\n', at) - at, c.replacement);
    PatchingNames names;
    // The old value must survive even when a later key is the bad one, such as the dungeon list,
    // so nothing may be stored until the whole section has been checked.
    names.itemActorHigh = "Old";
    EXPECT_EQ(readPatchingNames(YAML::Load(text), names), c.key) << c.replacement;
    EXPECT_EQ(names.itemActorHigh, "Old");
  }
  PatchingNames names;
  // Text in place of a map has no key to blame, so the reader returns a fixed word.
  EXPECT_EQ(readPatchingNames(YAML::Load("just text"), names), "(section)");
}
}  // namespace

namespace {
const char* const kStages = R"(
leaf_item_stage: Qleaf
fortress_revisit_stage: Qfort
gift_stage: Qgift
sea_spirit_stage: Qspirit
legendary_sword_stage: Qswordy
underground_stage: Qunder
shop_interior_stage: Qshop
fairy_fountain_stem: Qfount
)";

TEST(TweakStageNames, ReadsEveryStageOrNamesTheFirstBadKey) {
  TweakStageNames names;
  // The dungeon and volcano stages are world_tweaks' keys: the reader keeps them.
  names.dungeonStages[5] = "Qd6";
  names.volcanoIslandStage = "Qvolc";
  // The one-entry dungeon list added here must be ignored: slot 5 keeps Qd6.
  ASSERT_EQ(readTweakStageNames(YAML::Load(std::string(kStages) + "dungeon_stages: [Qx]\n"), names), "");
  EXPECT_EQ(names.dungeonStages[5], "Qd6");
  EXPECT_EQ(names.volcanoIslandStage, "Qvolc");
  EXPECT_EQ(names.fairyFountainStem, "Qfount");
  EXPECT_EQ(names.legendarySwordStage, "Qswordy");

  // Length matters in both directions: Qspirit passes where Qspiri, one letter shorter, fails.
  // Qfount plus two digits fills eight characters, while Qfount7 would need nine.
  const struct {
    std::string key, replacement;  // empty: the key is left out
  } cases[] = {
      {"leaf_item_stage", ""},
      {"sea_spirit_stage", "sea_spirit_stage: Qspiri"},
      {"legendary_sword_stage", ""},
      {"gift_stage", "gift_stage: NineChars"},
      // Two digits follow the stem within a stage name's eight characters.
      {"fairy_fountain_stem", "fairy_fountain_stem: Qfount7"},
  };
  for (const auto& c : cases) {
    std::string text = kStages;
    const auto at = text.find("\n" + c.key + ":") + 1;
    text.replace(at, text.find('\n', at) - at, c.replacement);
    TweakStageNames kept;
    kept.giftStage = "Old";
    EXPECT_EQ(readTweakStageNames(YAML::Load(text), kept), c.key) << c.replacement;
    EXPECT_EQ(kept.giftStage, "Old");
  }
}
}  // namespace
