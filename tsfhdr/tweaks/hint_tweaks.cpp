/*
 * Turns the hints and replacement texts held in the World into edits queued on the session's
 * message, room and main-module entries. Nothing is written here: each update function checks what
 * it needs, then opens an entry per language or per island and queues an action on it. A function
 * whose hint list is empty returns NONE without queuing anything. Missing names, symbols or
 * unusable data are logged and, where the whole tweak depends on them, returned as an error.
 */
#include "tweaks/hint_tweaks.h"

#include <algorithm>
#include <charconv>

#include "command/RandoSession.h"
#include "logic/hint.hpp"
#include "logic/islands.hpp"
#include "logic/world.hpp"
#include "text_replacements/text_replacements.h"
#include "tweaks/custom_symbols.h"
#include "tweaks/game_names.h"
#include "tweaks/message_edits.h"
#include "tweaks/patch_diff.h"
#include "tweaks/stage_paths.h"
#include "utility/error_log.h"
#include "utility/string.h"
#include "utility/text.h"

namespace {
constexpr size_t kMostLines = 40;

// The path walks through nested containers, each @ part naming the format of what precedes it: the
// language's pack is a SARC holding a Yaz0-compressed SARC, which in turn holds the MSBT file. The
// stem appears twice because the inner archive and its message file share it.
std::string messagePack(const std::string& language, const char* stem) {
  return "content/Common/Pack/permanent_2d_Us" + language + ".pack@SARC@" + stem + "_msbt.szs@YAZ0@SARC@" + stem +
         ".msbt@MSBT";
}

// A hint without text in this language counts as empty text rather than an error.
std::u16string hintText(const Hint& hint, const std::string& language) {
  const auto it = hint.text.find(language);
  return it == hint.text.end() ? std::u16string() : it->second;
}
}  // namespace

// Starts with one empty message, so back() is valid from the first hint on. Hints are packed
// greedily in list order: blocks of 16, 16 and 12 lines give 32 in the first message, and as 32 +
// 12 = 44 exceeds 40, the third block opens a second message.
std::vector<std::u16string> boatCompanionMessages(const std::list<Hint>& hints, const std::string& language) {
  std::vector<std::u16string> messages(1);
  size_t lines = 0;
  for (const Hint& hint : hints) {
    const std::u16string block = Text::padToTextBoxes(Text::wordWrap(hintText(hint, language), 42));
    const auto count = static_cast<size_t>(std::count(block.begin(), block.end(), u'\n'));
    // A hint too long for any message stays in the current one rather than leave it empty.
    if (lines + count > kMostLines && !messages.back().empty()) {
      // Overwrites the block's last character instead of appending, so the message gains no extra
      // line before its terminator.
      messages.back().back() = u'\0';
      messages.emplace_back();
      lines = 0;
    }
    messages.back() += block;
    lines += count;
  }
  // The loop terminates a message only when the next one begins, so the last is closed here. An
  // empty hint list arrives with an empty message, on which back() would be undefined; it becomes
  // a lone terminator.
  if (messages.back().empty() || messages.back().back() != u'\0') {
    if (messages.back().empty()) messages.back() += u'\0';
    else messages.back().back() = u'\0';
  }
  return messages;
}

std::string boatCompanionLabel(size_t index) { return "0" + std::to_string(3443 + index); }

// Handles two independent lists, either of which may be empty. For the first, all languages are
// composed and the counter symbol is looked up before anything is queued, so a failure there
// leaves no edit of this function behind.
TweakError update_boat_companion_dialog(World& world) {
  if (!world.boatCompanionHints.empty()) {
    std::vector<std::vector<std::u16string>> byLanguage;
    for (const std::string_view language : Text::supportedLanguages) {
      byLanguage.push_back(boatCompanionMessages(world.boatCompanionHints, std::string(language)));
      // A fifth message would overwrite the sword-hint message.
      if (byLanguage.back().size() > kMostBoatCompanionMessages) {
        LOG_PATCH_FAILURE("TweakError::UNEXPECTED_VALUE");
        return TweakError::UNEXPECTED_VALUE;
      }
    }
    const std::optional<uint32_t> counter = customSymbol("last_boat_companion_hint_message_number");
    if (!counter) {
      LOG_PATCH_FAILURE("TweakError::MISSING_SYMBOL");
      return TweakError::MISSING_SYMBOL;
    }
    for (size_t l = 0; l < Text::supportedLanguages.size(); ++l) {
      auto& file = globalSession().openEntry(messagePack(std::string(Text::supportedLanguages[l]), "message2"));
      // The value is the zero-based number of the last message: three messages give 2.
      // boatCompanionMessages returns at least one, so the subtraction cannot wrap.
      globalSession().openEntry(kMainModulePath).queueEdit(lastHintMessageNumberEdit(*counter, byLanguage[l].size() - 1));
      for (size_t i = 0; i < byLanguage[l].size(); ++i)
        file.queueEdit(messageTextEdit(boatCompanionLabel(i), byLanguage[l][i]));
    }
  }
  if (!world.boatCompanionFinalAreaHints.empty()) {
    const std::optional<uint32_t> flag = customSymbol("use_different_boat_companion_sword_text");
    if (!flag) {
      LOG_PATCH_FAILURE("TweakError::MISSING_SYMBOL");
      return TweakError::MISSING_SYMBOL;
    }
    globalSession().openEntry(kMainModulePath).queueEdit(alternativeHintSwitchEdit(*flag));
    for (const std::string_view languageView : Text::supportedLanguages) {
      const std::string language(languageView);
      globalSession()
          .openEntry(messagePack(language, "message2"))
          .queueEdit(alternativeHintTextEdit(composeHints(world.boatCompanionFinalAreaHints, language, {})));
    }
  }
  return TweakError::NONE;
}

TweakError update_hint_giver_dialog(World& world) {
  if (world.hintGiverHints.empty()) return TweakError::NONE;
  // gameNamesGiven takes pointers to std::string, so the UTF-16 exclamation is converted into a
  // local that outlives the call. An empty one stays empty and stops the tweak.
  const std::string exclamation = Utility::Str::toUTF8(editNames().hintGiverExclamation);
  if (!gameNamesGiven("update_hint_giver_dialog()", {{"edits.hint_giver_exclamation", &exclamation}}))
    return TweakError::DATA_FILE_MISSING;
  for (const std::string_view language : Text::supportedLanguages) {
    // The edit receives the World's address, not finished text, so the World must still exist when
    // the edit runs.
    globalSession()
        .openEntry(messagePack(std::string(language), "message4"))
        .queueEdit(hintGiverMessageEdit(&world, std::string(language)));
  }
  return TweakError::NONE;
}

TweakError update_bow_hint_giver_dialog(World& world) {
  if (world.bowHintGiverHints.empty()) return TweakError::NONE;
  for (const std::string_view language : Text::supportedLanguages) {
    globalSession()
        .openEntry(messagePack(std::string(language), "message4"))
        .queueEdit(bowHintGiverMessageEdit(&world, std::string(language)));
  }
  return TweakError::NONE;
}

uint8_t hintTargetIsland(World& world, const std::list<Hint>& hints) {
  for (const Hint& hint : hints) {
    if (hint.location == nullptr) continue;
    uint8_t target = 0;
    // Taken by value because a dungeon's name is replaced below by its first island. Later regions
    // overwrite earlier ones: regions resolving to rooms 5 and then 12 give 12, and a region that
    // resolves to none leaves the 5 in place.
    for (std::string region : hint.location->hintRegions) {
      if (const auto dungeon = world.dungeons.find(region); dungeon != world.dungeons.end()) {
        if (dungeon->second.islands.empty()) continue;
        region = dungeon->second.islands.front();
      }
      if (const uint8_t room = islandRoomByName(region); room != 0) target = room;
    }
    if (target != 0) return target;
  }
  return 0;
}

// Both names are checked before the loop, since the sea stage is needed for each room path. A
// giver whose hints name no island is skipped silently; one whose own island is unknown is logged
// and skipped, and the others still turn.
TweakError rotate_hint_givers_to_face_hints(World& world) {
  if (world.hintGiverHints.empty()) return TweakError::NONE;
  if (!gameNamesGiven("rotate_hint_givers_to_face_hints()",
                      {{"sea_stage", &patchingNames().seaStage}, {"edits.hint_giver_actor", &editNames().hintGiverActor}}))
    return TweakError::DATA_FILE_MISSING;
  for (const auto& [giver, hints] : world.hintGiverHints) {
    const uint8_t target = hintTargetIsland(world, hints);
    if (target == 0) continue;
    // The giver's own place is its first hint region, looked up directly as an island. A null
    // giver or one without regions gives 0.
    const uint8_t own = giver && !giver->hintRegions.empty() ? islandRoomByName(giver->hintRegions.front()) : 0;
    if (own == 0) {
      ErrorLog::getInstance().log("Hint giver " + (giver ? giver->getName() : std::string("?")) +
                                  " stands on no known island; it keeps its facing");
      continue;
    }
    // The file opened is that of the room the giver stands in; the target is passed to the edit as
    // data.
    globalSession().openEntry(getRoomDzrPath(patchingNames().seaStage, own)).queueEdit(hintGiverTurningEdit(target));
  }
  return TweakError::NONE;
}

TweakError update_text_replacements(World& world) {
  std::string error;
  TextReplacementTable table;
  try {
    table = buildTextReplacements(world, &error);
  } catch (const MissingNameError& e) {
    // A message would show no name where the data lacks one: the run fails, naming file and key.
    ErrorLog::getInstance().logCause(e.what());
    return TweakError::UNEXPECTED_VALUE;
  }
  // Text in error does not stop the run, unlike the exception above: it is logged and the table
  // that was built is still used.
  if (!error.empty()) ErrorLog::getInstance().log(error);
  // Ascending label number, so one seed always queues the same edits in the same order.
  std::vector<std::pair<unsigned long, std::string>> labels;
  for (const auto& [label, texts] : table) {
    unsigned long n = 0;
    const auto [stop, error] = std::from_chars(label.data(), label.data() + label.size(), n);
    // The whole label must be digits: "03443" parses to 3443, while "12a" stops at the "a" and is
    // skipped with a log line, leaving the other labels to go on.
    if (label.empty() || error != std::errc() || stop != label.data() + label.size()) {
      LOG_PATCH_FAILURE("TweakError::UNEXPECTED_VALUE (message label \"" + label + "\" is not a number)");
      continue;
    }
    // The original text is kept beside the number because leading zeros are part of the table's
    // key and would be lost in converting back.
    labels.emplace_back(n, label);
  }
  std::sort(labels.begin(), labels.end());
  for (const auto& [number, label] : labels) {
    const LanguageTexts& texts = table.at(label);
    for (const std::string_view languageView : Text::supportedLanguages) {
      const std::string language(languageView);
      const auto text = texts.find(language);
      // A language with no text, or an empty one, keeps the message it has.
      if (text == texts.end() || text->second.empty()) continue;
      globalSession()
          .openEntry(*messageFileForLabel(label, language))
          .queueEdit(textReplacementEdit(language, label, texts));
    }
  }
  return TweakError::NONE;
}
