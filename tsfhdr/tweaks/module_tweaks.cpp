#include "tweaks/module_tweaks.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "command/RandoSession.h"
#include "logic/game_item.hpp"
#include "logic/world.hpp"
#include "tweaks/code_edits.h"
#include "tweaks/custom_symbols.h"
#include "tweaks/item_edits.h"
#include "tweaks/message_edits.h"
#include "tweaks/patch_diff.h"
#include "tweaks/title_edits.h"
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
