#include "tweaks/module_tweaks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

#include "command/RandoSession.h"
#include "logic/game_item.hpp"
#include "logic/world.hpp"
#include "tweaks/code_edits.h"
#include "tweaks/custom_symbols.h"
#include "tweaks/game_names.h"
#include "tweaks/item_edits.h"
#include "tweaks/message_edits.h"
#include "tweaks/patch_diff.h"
#include "tweaks/stage_edits.h"
#include "tweaks/stage_paths.h"
#include "tweaks/title_edits.h"
#include "utility/error_log.h"
#include "utility/paths.h"
#include "utility/text.h"

namespace {
RandoSession::CacheEntry& mainModule() { return globalSession().openEntry(kMainModulePath); }

std::string messageFile(const std::string& language) {
  return "content/Common/Pack/permanent_2d_Us" + language + ".pack@SARC@message_msbt.szs@YAZ0@SARC@message.msbt@MSBT";
}

#define SYMBOL_OR_FAIL(var, name)                          \
  const std::optional<uint32_t> var = customSymbol(name);  \
  if (!var) {                                              \
    LOG_PATCH_FAILURE("TweakError::MISSING_SYMBOL");       \
    return TweakError::MISSING_SYMBOL;                     \
  }

TweakError gameVariable(const char* symbol, bool value) {
  SYMBOL_OR_FAIL(address, symbol);
  mainModule().queueEdit(gameVariableEdit(value, *address));
  return TweakError::NONE;
}
}  // namespace

TweakError updateCodeSize() {
  globalSession().openEntry("code/cos.xml").queueEdit(codeSizeLimitEdit());
  mainModule().queueEdit(codeSizeEdit());
  return TweakError::NONE;
}

TweakError update_name_and_icon() {
  if (!globalSession().copyToGameFile(Utility::getDataPath() / "assets/iconTex.tga", "meta/iconTex.tga", true)) {
    LOG_PATCH_FAILURE("TweakError::FILE_COPY_FAILED");
    return TweakError::FILE_COPY_FAILED;
  }
  globalSession().openEntry("meta/meta.xml").queueEdit(titleNameEdit());
  globalSession().openEntry("code/app.xml").queueEdit(titleIdEdit());
  return TweakError::NONE;
}

TweakError make_all_text_instant() {
  PATCH_CHECKED("asm/patch_diffs/b_button_skips_text_diff.yaml");
  for (const std::string_view language : Text::supportedLanguages) {
    for (const std::string n : {"", "2", "3", "4"}) {
      globalSession()
          .openEntry("content/Common/Pack/permanent_2d_Us" + std::string(language) + ".pack@SARC@message" + n +
                     "_msbt.szs@YAZ0@SARC@message" + n + ".msbt@MSBT")
          .queueEdit(instantTextEdit());
    }
  }
  return TweakError::NONE;
}

TweakError apply_ingame_preferences(const Settings& settings) {
  static const std::array<const char*, 5> names = {"target_type_preference", "camera_preference",
                                                   "first_person_camera_preference", "gyroscope_preference",
                                                   "ui_display_preference"};
  std::array<uint32_t, 5> addresses{};
  for (size_t i = 0; i < names.size(); ++i) {
    SYMBOL_OR_FAIL(address, names[i]);
    addresses[i] = *address;
  }
  mainModule().queueEdit(preferenceEdit(addresses, settings));
  return TweakError::NONE;
}

std::string fairyFountainStage(size_t i) {
  return tweakStageNames().fairyFountainStem + "0" + std::to_string(i + 1);
}

TweakError give_fairy_fountains_distinct_colors() {
  const TweakStageNames& stages = tweakStageNames();
  if (!gameNamesGiven("give_fairy_fountains_distinct_colors()",
                      {{"tweak_stages.fairy_fountain_stem", &stages.fairyFountainStem}}))
    return TweakError::DATA_FILE_MISSING;
  double hue = 0.0;
  for (size_t i = 0; i < kFairyFountains; ++i, hue += 60.0)
    globalSession().openEntry(getStageDzsPath(fairyFountainStage(i))).queueEdit(paletteHueEdit(hue));
  return TweakError::NONE;
}

// The field items: every item may lie on the ground. The resource pointers of the pickups,
// by item id, and the ids in the order their edits are queued.
const std::vector<std::pair<uint8_t, uint32_t>>& fieldItemResources() {
  static const std::vector<std::pair<uint8_t, uint32_t>> rows = {
      {0x1A, 0x1004E5D8},
      {0x20, 0x1004E414},
      {0x21, 0x1004EC54},
      {0x22, 0x1004E578},
      {0x23, 0x1004E4A8},
      {0x24, 0x1004E4D0},
      {0x25, 0x1004E548},
      {0x26, 0x1004E658},
      {0x27, 0x1004E730},
      {0x28, 0x1004E4F0},
      {0x29, 0x1004E498},
      {0x2A, 0x1004E550},
      {0x2B, 0x1004E4A0},
      {0x2C, 0x1004E4D8},
      {0x2D, 0x1004E6B0},
      {0x2E, 0x1004E5C0},
      {0x2F, 0x1004E4E8},
      {0x30, 0x1004E4C8},
      {0x31, 0x1004E41C},
      {0x32, 0x1004E5C0},
      {0x33, 0x1004E510},
      {0x35, 0x1004E580},
      {0x36, 0x1004E590},
      {0x38, 0x1004E558},
      {0x3C, 0x1004E560},
      {0x3F, 0x1004E440},
      {0x42, 0x1004E518},
      {0x43, 0x1004E520},
      {0x4C, 0x1004E4B8},
      {0x4D, 0x1004E4B0},
      {0x4E, 0x1004E698},
      {0x50, 0x1004E430},
      {0x51, 0x1004E538},
      {0x52, 0x1004E530},
      {0x53, 0x1004E528},
      {0x54, 0x1004E5B0},
      {0x55, 0x1004E5B0},
      {0x56, 0x1004E5B8},
      {0x57, 0x1004E5A0},
      {0x58, 0x1004E5A8},
      {0x59, 0x1004E598},
      {0x61, 0x1004E570},
      {0x62, 0x1004E600},
      {0x63, 0x1004E608},
      {0x64, 0x1004E610},
      {0x65, 0x1004E618},
      {0x66, 0x1004E620},
      {0x67, 0x1004E628},
      {0x68, 0x1004E630},
      {0x69, 0x1004EC24},
      {0x6A, 0x1004EC3C},
      {0x6B, 0x1004EC48},
      {0x6C, 0x1004E518},
      {0x6D, 0x1004E518},
      {0x6E, 0x1004E518},
      {0x6F, 0x1004E518},
      {0x70, 0x1004E518},
      {0x71, 0x1004E518},
      {0x72, 0x1004E518},
      {0x77, 0x1004E434},
      {0x78, 0x1004E434},
      {0x79, 0x1004E638},
      {0x7A, 0x1004E638},
      {0x7B, 0x1004E638},
      {0x7C, 0x1004E638},
      {0x7D, 0x1004E638},
      {0x7E, 0x1004E638},
      {0x7F, 0x1004E638},
      {0x80, 0x1004E638},
      {0x98, 0x1004E5E0},
      {0x99, 0x1004E5E8},
      {0x9A, 0x1004E5F0},
      {0x9B, 0x1004E5F8},
      {0x9C, 0x1004E688},
      {0x9D, 0x1004E500},
      {0x9E, 0x1004E4F8},
      {0x9F, 0x1004E658},
      {0xA0, 0x1004E518},
      {0xA1, 0x1004E518},
      {0xA2, 0x1004E518},
      {0xA3, 0x1004E660},
      {0xA4, 0x1004E668},
      {0xA5, 0x1004E670},
      {0xA6, 0x1004E678},
      {0xA7, 0x1004E680},
      {0xAB, 0x1004E470},
      {0xAC, 0x1004E478},
      {0xAD, 0x1004E490},
      {0xAE, 0x1004E4A0},
      {0xAF, 0x1004E480},
      {0xB0, 0x1004E488},
      {0xB3, 0x1004E5D8},
      {0xB4, 0x1004E5D8},
      {0xB5, 0x1004E5D8},
      {0xB6, 0x1004E5D8},
      {0xB7, 0x1004E5D8},
      {0xB8, 0x1004E5D8},
      {0xB9, 0x1004E5D8},
      {0xBA, 0x1004E5D8},
      {0xBB, 0x1004E5D8},
      {0xBC, 0x1004E5D8},
      {0xBD, 0x1004E5D8},
      {0xBE, 0x1004E5D8},
      {0xBF, 0x1004E5D8},
      {0xC0, 0x1004E5D8},
      {0xC1, 0x1004E5D8},
      {0xC2, 0x1004E588},
      {0xC3, 0x1004E588},
      {0xC4, 0x1004E588},
      {0xC5, 0x1004E588},
      {0xC6, 0x1004E588},
      {0xC7, 0x1004E588},
      {0xC8, 0x1004E588},
      {0xC9, 0x1004E588},
      {0xCA, 0x1004E588},
      {0xCB, 0x1004E468},
      {0xCC, 0x1004E640},
      {0xCD, 0x1004E640},
      {0xCE, 0x1004E640},
      {0xCF, 0x1004E640},
      {0xD0, 0x1004E640},
      {0xD1, 0x1004E640},
      {0xD2, 0x1004E640},
      {0xD3, 0x1004E640},
      {0xD4, 0x1004E640},
      {0xD5, 0x1004E640},
      {0xD6, 0x1004E640},
      {0xD7, 0x1004E640},
      {0xD8, 0x1004E640},
      {0xD9, 0x1004E640},
      {0xDA, 0x1004E640},
      {0xDB, 0x1004E650},
      {0xDC, 0x1004E468},
      {0xDD, 0x1004E640},
      {0xDE, 0x1004E640},
      {0xDF, 0x1004E640},
      {0xE0, 0x1004E640},
      {0xE1, 0x1004E640},
      {0xE2, 0x1004E640},
      {0xE3, 0x1004E640},
      {0xE4, 0x1004E640},
      {0xE5, 0x1004E640},
      {0xE6, 0x1004E640},
      {0xE7, 0x1004E640},
      {0xE8, 0x1004E640},
      {0xE9, 0x1004E640},
      {0xEA, 0x1004E640},
      {0xEB, 0x1004E640},
      {0xEC, 0x1004E640},
      {0xED, 0x1004E648},
      {0xEE, 0x1004E648},
      {0xEF, 0x1004E648},
      {0xF0, 0x1004E648},
      {0xF1, 0x1004E648},
      {0xF2, 0x1004E648},
      {0xF3, 0x1004E648},
      {0xF4, 0x1004E648},
      {0xF5, 0x1004E648},
      {0xF6, 0x1004E648},
      {0xF7, 0x1004E648},
      {0xF8, 0x1004E648},
      {0xF9, 0x1004E648},
      {0xFA, 0x1004E638},
      {0xFB, 0x1004E648},
      {0xFC, 0x1004E638},
      {0xFD, 0x1004E648},
      {0xFE, 0x1004E638}};
  return rows;
}

const std::vector<uint8_t>& fieldItemIds() {
  static const std::vector<uint8_t> ids = {0x1A, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x35, 0x36, 0x39, 0x3A, 0x3C, 0x3E, 0x3F, 0x42, 0x43, 0x4C, 0x4D, 0x4E, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDE, 0xDD, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE};
  return ids;
}

FieldItemSource fieldItemSource(uint8_t id) {
  if (id == 0x39 || id == 0x3A || id == 0x3E) return {0x38, 0x38, true};
  if (id >= 0x6D && id <= 0x72) return {0x22, 0x22, true};
  if (id == 0xB1 || id == 0xB2) return {0x52, 0x52, true};
  if (id == 0xAA) return {0x38, 0xAA, true};
  return {id, id, false};
}

TweakError allow_all_items_to_be_field_items() {
  std::unordered_map<uint8_t, uint32_t> resources;
  for (const auto& [id, pointer] : fieldItemResources()) resources[id] = pointer;
  auto& module = mainModule();
  for (const uint8_t id : fieldItemIds()) {
    const FieldItemSource source = fieldItemSource(id);
    const auto pointer = resources.find(source.key);
    if (pointer == resources.end()) {
      LOG_PATCH_FAILURE("TweakError::UNEXPECTED_VALUE");
      return TweakError::UNEXPECTED_VALUE;
    }
    const uint32_t g = pointer->second, f = itemRecord28(id), s = itemRecord36(source.source);
    const uint32_t d = source.ownEntry ? itemRecord36(id) : 0;
    module.queueEdit(fieldItemPointerEdit(f, g));
    if (d != 0) module.queueEdit(fieldItemPointerEdit(d, g));
    module.queueEdit(fieldItemRelocationEdit(f, 0x201, g - 0x10000000));
    if (d != 0) module.queueEdit(fieldItemRelocationEdit(d, 0x201, g - 0x10000000));
    module.queueEdit(fieldItemCopyEdit(s, f, d));
  }
  module.queueEdit(fieldItemNoOpEdit());
  PATCH_CHECKED("asm/patch_diffs/field_items_diff.yaml");
  for (unsigned id = 0; id < 256; ++id) module.queueEdit(itemByteDefaultEdit(itemEntry4(static_cast<uint8_t>(id))));
  return TweakError::NONE;
}

TweakError fix_leaf_item_model() {
  const std::string& stage = tweakStageNames().leafItemStage;
  if (!gameNamesGiven("fix_leaf_item_model()", {{"tweak_stages.leaf_item_stage", &stage}}))
    return TweakError::DATA_FILE_MISSING;
  globalSession().openEntry(getRawRoomFilePath(stage, 0)).queueEdit(leafItemEdit());
  return TweakError::NONE;
}

TweakError remove_shop_item_forced_uniqueness_bit() {
  auto& module = mainModule();
  for (const uint32_t record : {0x101EAEA4u, 0x101EAF54u, 0x101EAF64u, 0x101EAF74u}) {
    module.queueEdit(shopUniquenessBitEdit(record));
  }
  return TweakError::NONE;
}

TweakError make_items_progressive() {
  PATCH_CHECKED("asm/patch_diffs/make_items_progressive_diff.yaml");
  mainModule().queueEdit(progressiveFunctionEdit());
  const std::u16string tagA = {0x0E, 0x01, 0x00, 0x00};
  const std::u16string tagB = {0x0E, 0x00, 0x03, 0x02, 0x01};
  const std::u16string tagC = {0x0E, 0x00, 0x03, 0x02, 0xFFFF, 0x0E, 0x00, 0x03, 0x02, 0x00};
  const auto compose = [&](const std::u16string& got, const std::u16string& name, const std::u16string& rest) {
    return tagA + got + tagB + name + tagC + u"!\n" + rest;
  };
  const TextByLanguage texts{
      {"English", compose(u"You got ", u"magic power", u"Now you can use magic items!")},
      {"Spanish", compose(u"\u00A1Has obtenido el ", u"Poder M\u00E1gico",
                          u"\u00A1Ahora podr\u00E1s utilizar objetos m\u00E1gicos!")},
      {"French", Text::wordWrap(compose(u"Vous obtenez l'", u"Energie Magique",
                                        u"Vous pouvez maintenant utiliser les objets magiques!"),
                                43)},
  };
  for (const std::string_view language : Text::supportedLanguages) {
    globalSession().openEntry(messageFile(std::string(language))).queueEdit(magicMessageEdit(texts, std::string(language)));
  }
  return TweakError::NONE;
}

TweakError fix_shop_item_y_offsets() {
  const std::unordered_set<uint8_t> exempt{0x10, 0x11, 0x12};
  auto& module = mainModule();
  for (unsigned id = 0; id < 256; ++id) {
    module.queueEdit(shopItemOffsetEdit(itemDisplayEntry(static_cast<uint8_t>(id)), exempt, static_cast<uint8_t>(id)));
  }
  return TweakError::NONE;
}

uint16_t startingQuarterHearts(uint16_t pieces, uint16_t containers) {
  return static_cast<uint16_t>(pieces + 4u * containers);
}

TweakError set_starting_health(uint16_t pieces, uint16_t containers) {
  SYMBOL_OR_FAIL(address, "starting_quarter_hearts");
  const uint16_t quarters = startingQuarterHearts(pieces, containers);
  mainModule().queueEdit(startingHealthEdit(*address, quarters));
  if (quarters > 7) return TweakError::NONE;
  PATCH_CHECKED("asm/patch_diffs/remove_low_health_effects_diff.yaml");
  return TweakError::NONE;
}

TweakError set_starting_magic(const uint8_t& magic) {
  SYMBOL_OR_FAIL(address, "starting_magic");
  mainModule().queueEdit(startingMagicEdit(*address, magic));
  return TweakError::NONE;
}

TweakError set_damage_multiplier(const float& multiplier) {
  SYMBOL_OR_FAIL(address, "custom_damage_multiplier");
  mainModule().queueEdit(damageMultiplierEdit(*address, multiplier));
  if (multiplier == 2.0f) return TweakError::NONE;
  for (const std::string_view language : Text::supportedLanguages) {
    globalSession()
        .openEntry("content/Common/Pack/permanent_2d_Us" + std::string(language) +
                   ".pack@SARC@SequenceWindow_00_msbt.szs@YAZ0@SARC@SequenceWindow_00.msbt@MSBT")
        .queueEdit(damageMessageEdit(std::string(language), multiplier));
  }
  return TweakError::NONE;
}

TweakError set_pig_color(const PigColor& color) {
  SYMBOL_OR_FAIL(address, "home_island_pig_color");
  mainModule().queueEdit(pigColorEdit(*address, static_cast<uint8_t>(color)));
  return TweakError::NONE;
}

TweakError remove_companion_kidnapping() {
  // The sixth dungeon is the third warp stage of the second group.
  const std::string& sixth = tweakStageNames().dungeonStages[5];
  if (!gameNamesGiven("remove_companion_kidnapping()", {{"world_tweaks.dungeon_stages_in_place_order", &sixth}}))
    return TweakError::DATA_FILE_MISSING;
  globalSession().openEntry(getRoomDzrPath(sixth, 3)).queueEdit(kidnappingRemovalEdit());
  return TweakError::NONE;
}

TweakError increase_crawl_speed() {
  mainModule().queueEdit(crawlSpeedEdit());
  return TweakError::NONE;
}

TweakError add_chart_number_to_item_get_messages(World& world) {
  for (const std::string_view languageView : Text::supportedLanguages) {
    const std::string language(languageView);
    auto& file = globalSession().openEntry(messageFile(language));
    const size_t start = chartNameStart(language);
    for (const uint8_t id : chartItemIds()) {
      const Item item = world.getItem(gameItemToName(static_cast<GameItem>(id)));
      file.queueEdit(chartMessageEdit(id, start, item.getUTF16Name(language, Text::Type::PRETTY, Text::Color::COLOR_2)));
    }
  }
  return TweakError::NONE;
}

const std::array<std::string, 6>& dungeonAbbreviations() {
  static const std::array<std::string, 6> abbreviations = {"FD", "SD", "TD", "SH", "FTD", "SXD"};
  return abbreviations;
}

std::string dungeonItemKindName(DungeonItemKind kind) {
  switch (kind) {
    case DungeonItemKind::SmallKey:
      return "Small Key";
    case DungeonItemKind::BigKey:
      return "Big Key";
    case DungeonItemKind::DungeonMap:
      return "Dungeon Map";
    case DungeonItemKind::Compass:
      break;
  }
  return "Compass";
}

std::string dungeonItemFunctionName(const DungeonItemRow& row) {
  std::string name;
  for (const char c : dungeonAbbreviations()[row.dungeon]) name += static_cast<char>(std::tolower(c));
  std::string kind = dungeonItemKindName(row.kind);
  std::replace(kind.begin(), kind.end(), ' ', '_');
  for (char& c : kind) c = static_cast<char>(std::tolower(c));
  return name + "_" + kind + "_item_get_func";
}

TweakError allow_dungeon_items_to_appear_anywhere(World& world) {
  // Every item first, by its id (the message is the id's): one the logic data lack queues
  // nothing.
  std::vector<Item> items;
  for (const DungeonItemRow& row : dungeonItemRows()) {
    const std::string name = gameItemToName(static_cast<GameItem>(row.id));
    const auto it = world.itemTable.find(name);
    if (it == world.itemTable.end()) {
      ErrorLog::getInstance().log("Not applying allow_dungeon_items_to_appear_anywhere(): the logic data has no item \"" +
                                  name + "\"");
      return TweakError::DATA_FILE_MISSING;
    }
    items.push_back(it->second);
  }
  std::unordered_map<uint8_t, std::string> functions;
  for (const DungeonItemRow& row : dungeonItemRows()) functions[row.id] = dungeonItemFunctionName(row);
  auto& module = mainModule();
  size_t index = 0;
  for (const DungeonItemRow& row : dungeonItemRows()) {
    const DungeonItemBase base = dungeonItemBase(row.kind);
    const uint8_t x = row.id;
    module.queueEdit(dungeonItemFunctionEdit(x, functions));
    const Item& item = items[index++];
    for (const std::string_view languageView : Text::supportedLanguages) {
      const std::string language(languageView);
      globalSession()
          .openEntry(messageFile(language))
          .queueEdit(dungeonItemMessageEdit(x, base.id, itemGetPrefixes(), language, item));
    }
    module.queueEdit(dungeonItemTableEdit(itemRecord28(x), base.v, itemRecord36(x)));
    const uint32_t addend = base.v - 0x10000000;
    module.queueEdit(dungeonItemCopyEdit({itemRecord28(x), 0x201, static_cast<int32_t>(addend)},
                                         {itemRecord36(x), 0x201, static_cast<int32_t>(addend)}, itemRecord36(base.id),
                                         itemRecord36(x), itemRecord28(x), itemRecord28(base.id), itemEntry4(x),
                                         base.kindWord));
  }
  return TweakError::NONE;
}

TweakError increase_grapple_animation_speed() {
  mainModule().queueEdit(grappleAnimationSpeedEdit());
  return TweakError::NONE;
}
TweakError increase_block_move_animation() {
  mainModule().queueEdit(blockMoveAnimationEdit());
  return TweakError::NONE;
}
TweakError increase_misc_animations() {
  mainModule().queueEdit(miscAnimationsEdit());
  return TweakError::NONE;
}

TweakError set_casual_clothes() {
  SYMBOL_OR_FAIL(address, "should_start_in_default_outfit");
  mainModule().queueEdit(casualClothesEdit(*address));
  return TweakError::NONE;
}
TweakError update_skip_rematch_bosses_game_variable(const bool& value) {
  return gameVariable("skip_rematch_bosses", value);
}
TweakError update_sword_mode_game_variable(const bool& value) { return gameVariable("swordless", value); }
TweakError update_progressive_magic_always_double_game_variable(const bool& value) {
  return gameVariable("progressive_magic_always_double", value);
}
TweakError update_open_first_dungeon_game_variable(const bool& value) {
  return gameVariable("open_first_dungeon", value);
}

uint8_t startingMagic(const std::vector<GameItem>& gear, bool alwaysDouble) {
  const auto count = std::count(gear.begin(), gear.end(), static_cast<GameItem>(178));
  return static_cast<uint8_t>(std::min<long>(32, count * (alwaysDouble ? 32 : 16)));
}

TweakError update_starting_gear(const Settings& settings) {
  std::vector<GameItem> gear = settings.starting_gear;
  const uint8_t magic = startingMagic(gear, settings.progressive_magic_always_double);
  if (const TweakError error = set_starting_magic(magic); error != TweakError::NONE) {
    LOG_PASSED_ON();
    return error;
  }
  std::erase(gear, static_cast<GameItem>(178));
  if (gear.size() > 256) {
    LOG_PATCH_FAILURE("TweakError::UNEXPECTED_VALUE");
    return TweakError::UNEXPECTED_VALUE;
  }
  SYMBOL_OR_FAIL(address, "starting_gear");
  std::vector<uint8_t> ids;
  ids.reserve(gear.size());
  for (const GameItem item : gear) ids.push_back(static_cast<uint8_t>(item));
  mainModule().queueEdit(startingGearEdit(std::move(ids), *address));
  return TweakError::NONE;
}

// Rows by item id, so a missing symbol always leaves the same edits queued.
const std::vector<std::pair<uint8_t, std::string>>& statueFunctionRows() {
  static const std::vector<std::pair<uint8_t, std::string>> rows = [] {
    std::vector<std::pair<uint8_t, std::string>> out;
    for (uint8_t id = 163; id <= 167; ++id) out.emplace_back(id, "item_" + std::to_string(id) + "_statue_item_get_func");
    return out;
  }();
  return rows;
}

TweakError update_statue_item_get_funcs() {
  auto& module = mainModule();
  for (const auto& [id, name] : statueFunctionRows()) {
    SYMBOL_OR_FAIL(address, name);
    module.queueEdit(statueRelocationEdit(itemGetAddendOffset(id), *address));
  }
  return TweakError::NONE;
}

TweakError make_statue_reward_currency_rainbow_colored() {
  mainModule().queueEdit(statueRewardColourEdit());
  return TweakError::NONE;
}

TweakError fix_stone_head_bugs() {
  mainModule().queueEdit(stoneHeadEdit());
  return TweakError::NONE;
}
