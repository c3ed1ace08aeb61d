#include "tweaks/message_edits.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include "filetypes/dzx.h"
#include "filetypes/msbt.h"
#include "logic/hint.hpp"
#include "logic/item.hpp"
#include "logic/location.hpp"
#include "logic/world.hpp"
#include "tweaks/edit_support.h"
#include "tweaks/game_names.h"
#include "utility/string.h"
#include "utility/text.h"

namespace {
using FileTypes::MSBTFile;

template <class Body>
EditAction messageEdit(const char* name, Body body) {
  return editOf<MSBTFile>(name, std::move(body));
}

template <class Body>
EditAction moduleEdit(const char* name, Body body) {
  return editOf<FileTypes::ELF>(name, std::move(body));
}

// The message of a label the edit needs; absent: one log line.
MSBTMessage* requiredMessage(MSBTFile& msbt, const std::string& label, int line) {
  const auto it = msbt.messages.find(label);
  if (it == msbt.messages.end()) {
    logFailure("missing message " + label, line, __FILE__);
    return nullptr;
  }
  return &it->second;
}

// A hint's text without touching the shared hint (an absent language is the empty text).
std::u16string textIn(const Hint& hint, const std::string& language) {
  const auto it = hint.text.find(language);
  return it == hint.text.end() ? std::u16string() : it->second;
}

constexpr char16_t kTerminator = u'\0';
}  // namespace

EditAction instantTextEdit() {
  return messageEdit("instant text", [](MSBTFile& msbt) {
    static const std::unordered_set<std::string> alsoWaits{"02034", "02039", "02040", "03522", "04316", "03956",
                                                           "05162", "07416", "09935", "12920", "10930"};
    for (auto& [label, message] : msbt.messages) {
      message.attributes.attr2 = 1;
      std::u16string& text = message.text.text;
      removeTags(text, {0x000E, 0x0001, 0x0006, 0x0002});
      if (alsoWaits.count(label) != 0) removeTags(text, {0x000E, 0x0001, 0x0003, 0x0002});
      removeTags(text, {0x000E, 0x0001, 0x0002, 0x0002});
    }
    return editDone();
  });
}

std::optional<std::string> messageFileForLabel(const std::string& label, const std::string& language) {
  unsigned long n = 0;
  const char* end = label.data() + label.size();
  const auto [stop, error] = std::from_chars(label.data(), end, n);
  if (label.empty() || error != std::errc() || stop != end) return std::nullopt;
  const char* stem = n < 3236 ? "message" : n < 6566 ? "message2" : n < 10762 ? "message3" : "message4";
  return "content/Common/Pack/permanent_2d_Us" + language + ".pack@SARC@" + stem + "_msbt.szs@YAZ0@SARC@" + stem +
         ".msbt@MSBT";
}

EditAction textReplacementEdit(std::string language, std::string label, TextByLanguage texts) {
  return messageEdit("text replacement", [language = std::move(language), label = std::move(label),
                                          texts = std::move(texts)](MSBTFile& msbt) {
    const auto text = texts.find(language);
    if (text == texts.end()) return EDIT_FAILURE("missing " + language + " text of message " + label);
    msbt.messages[label].text.text = text->second;
    return editDone();
  });
}

EditAction lastHintMessageNumberEdit(uint32_t address, uint64_t count) {
  return moduleEdit("last hint message number", [address, count](FileTypes::ELF& elf) {
    RPX_CHECKED(elfUtil::putU32(elf, elfUtil::locateAddress(elf, address), static_cast<uint32_t>(3443 + count)));
    return editDone();
  });
}

EditAction messageTextEdit(std::string label, std::u16string text) {
  return messageEdit("hint message text", [label = std::move(label), text = std::move(text)](MSBTFile& msbt) {
    msbt.messages[label].text.text = text;
    return editDone();
  });
}

EditAction alternativeHintSwitchEdit(uint32_t address) {
  return moduleEdit("alternative hint switch", [address](FileTypes::ELF& elf) {
    RPX_CHECKED(elfUtil::putU8(elf, elfUtil::locateAddress(elf, address), 1));
    return editDone();
  });
}

EditAction alternativeHintTextEdit(std::u16string text) {
  return messageEdit("alternative hint text", [text = std::move(text)](MSBTFile& msbt) {
    msbt.messages["03447"].text.text = text;
    return editDone();
  });
}

std::u16string hintGiverGreeting(const std::u16string& exclamation) {
  return std::u16string{0x000E, 0x0004, 0x0103, 0x0000} + exclamation;
}

std::u16string composeHints(const std::list<Hint>& hints, const std::string& language, const std::u16string& greeting) {
  std::u16string message;
  size_t count = 0;
  for (const Hint& hint : hints) {
    ++count;
    std::u16string piece = count == 1 ? greeting : std::u16string();
    piece = Text::wordWrap(piece + textIn(hint, language), 43);
    if (count == hints.size()) piece += kTerminator;
    message += Text::padToTextBoxes(piece);
  }
  return message;
}

EditAction hintGiverMessageEdit(const World* world, std::string language) {
  const std::u16string exclamation = editNames().hintGiverExclamation;
  return guardEdit("hint giver messages", [world, language = std::move(language), exclamation](
                                              RandoSession*, FileType* file) -> EditResult {
    const std::u16string greeting = hintGiverGreeting(exclamation);
    // A hint giver without its message fails the edit once the others have theirs.
    std::string unwritten;
    for (const auto& [location, hints] : world->hintGiverHints) {
      const std::u16string text = composeHints(hints, language, greeting);
      MSBTFile* msbt = editTarget<MSBTFile>(file);
      if (msbt == nullptr) return wrongFileClass();
      // Without the game data's exclamation the greeting would be cut short.
      if (exclamation.size() != 7) return EDIT_FAILURE("TweakError::UNEXPECTED_VALUE");
      if (location == nullptr || location->messageLabel.empty()) {
        if (!unwritten.empty()) continue;
        unwritten = EDIT_FAILURE("hint giver location without a message label").reason();
        if (location != nullptr)
          unwritten += ": " + Utility::Str::quoted(location->getName()) + " has no \"Message Label\" in the logic file " +
                       Utility::Str::quotedPath(world->locationDataFile);
        continue;
      }
      msbt->messages[location->messageLabel].text.text = text;
    }
    if (!unwritten.empty()) return editFailed(unwritten);
    return editDone();
  });
}

EditAction bowHintGiverMessageEdit(const World* world, std::string language) {
  return guardEdit("bow hint giver message", [world, language = std::move(language)](RandoSession*,
                                                                                    FileType* file) -> EditResult {
    const std::u16string text = composeHints(world->bowHintGiverHints, language, {});
    MSBTFile* msbt = editTarget<MSBTFile>(file);
    if (msbt == nullptr) return wrongFileClass();
    msbt->messages["12220"].text.text = text;
    return editDone();
  });
}

uint16_t angleTowardsSector(float x, float z, uint8_t island) {
  const int n = static_cast<int>(island) - 1;
  const auto tx = static_cast<float>((n % 7) * 100000 - 300000);
  const auto tz = static_cast<float>((n / 7) * 100000 - 300000);
  const float angle = ::atan2f(tx - x, tz - z);
  const double scaled = static_cast<double>(angle) * (32768.0 / std::numbers::pi);
  return static_cast<uint16_t>(static_cast<int32_t>(scaled));
}

EditAction hintGiverTurningEdit(uint8_t island) {
  const std::string actor = editNames().hintGiverActor;
  return guardEdit("hint giver turning", [island, actor](RandoSession*, FileType* file) -> EditResult {
    auto* dzx = editTarget<FileTypes::DZXFile>(file);
    if (dzx == nullptr) return wrongFileClass();
    if (actor.size() != 2 || island < 1 || island > 49) return EDIT_FAILURE("TweakError::UNEXPECTED_VALUE");
    // Optional by design: a room may hold no hint giver.
    OptionalSteps optional;
    bool turned = false;
    for (DZXEntity* entity : dzx->entitiesByType("ACTR")) {
      std::string& record = entity->data;
      if (record.size() < 28 || record.compare(0, 2, actor) != 0 || record[2] != '\0') continue;
      const float x = *recordFloat(record, 12);
      const float z = *recordFloat(record, 20);
      // A damaged coordinate has no direction: the actor keeps its rotation.
      if (!std::isfinite(x) || !std::isfinite(z)) {
        optional.missed("direction for a hint giver whose position is no number");
        continue;
      }
      putRecordU16(record, 26, angleTowardsSector(x, z, island));
      turned = true;
    }
    optional.check(turned, "hint giver to turn");
    return optional.result();
  });
}

std::u16string damageMultiplierText(float multiplier) {
  // The low 8 bits of the value truncated towards zero; NaN and infinities give 0.
  unsigned low = 0;
  if (std::isfinite(multiplier)) {
    const double wrapped = std::fmod(std::trunc(static_cast<double>(multiplier)), 256.0);
    low = static_cast<unsigned>((static_cast<int>(wrapped) + 256) % 256);
  }
  return Utility::Str::toUTF16(std::to_string(low) + "x");
}

EditAction damageMessageEdit(std::string language, float multiplier) {
  return messageEdit("damage multiplier message", [language = std::move(language), multiplier](MSBTFile& msbt) {
    static const TextByLanguage damageWordByLanguage{
        {"English", u"double"}, {"Spanish", u"el doble"}, {"French", u"doubl\u00E9s"}};
    const auto word = damageWordByLanguage.find(language);
    // The message would tell of another multiplier than the one the copy has.
    if (word == damageWordByLanguage.end()) return editFailed("no difficulty word for the language " + language);
    MSBTMessage* message = requiredMessage(msbt, "T_Msg_00_hardmode00", __LINE__);
    if (message == nullptr) return editFailed("missing message T_Msg_00_hardmode00");
    if (!replaceFirst(message->text.text, word->second, damageMultiplierText(multiplier)))
      return EDIT_FAILURE("difficulty message without its word");
    return editDone();
  });
}

size_t chartNameStart(const std::string& language) {
  static const std::unordered_map<std::string, size_t> starts{{"English", 12}, {"Spanish", 18}, {"French", 17}};
  const auto it = starts.find(language);
  return it == starts.end() ? 0 : it->second;
}

const std::vector<uint8_t>& chartItemIds() {
  static const std::vector<uint8_t> ids = [] {
    std::vector<uint8_t> out;
    for (int id = 204; id <= 254; ++id)
      if (id != 219 && id != 220) out.push_back(static_cast<uint8_t>(id));
    return out;
  }();
  return ids;
}

EditAction chartMessageEdit(uint8_t id, size_t start, std::u16string name) {
  return messageEdit("chart item-get message", [id, start, name = std::move(name)](MSBTFile& msbt) {
    MSBTMessage* message = requiredMessage(msbt, itemMessageLabel(id), __LINE__);
    if (message == nullptr) return editFailed("missing message " + itemMessageLabel(id));
    std::u16string& text = message->text.text;
    if (start > text.size())
      return EDIT_FAILURE("chart message " + itemMessageLabel(id) + " shorter than its name's start");
    const size_t bang = text.find(u'!');
    const size_t end = bang == std::u16string::npos || bang < start ? text.size() : bang;
    text.replace(start, end - start, name);
    return editDone();
  });
}

EditAction magicMessageEdit(TextByLanguage texts, std::string language) {
  return messageEdit("magic message", [texts = std::move(texts), language = std::move(language)](MSBTFile& msbt) {
    const MSBTMessage* model = requiredMessage(msbt, "00279", __LINE__);
    const auto text = texts.find(language);
    if (model == nullptr) return editFailed("missing message 00279");
    if (text == texts.end()) return EDIT_FAILURE("missing " + language + " text of message 00278");
    // Copies: adding a message may move the map's elements.
    const Attributes attributes = model->attributes;
    const uint32_t style = model->style;
    msbt.addMessage("00278", attributes, style, text->second);
    return editDone();
  });
}

const TextByLanguage& itemGetPrefixes() {
  static const TextByLanguage prefixes{
      {"English", u"You got "}, {"Spanish", u"\u00A1Has conseguido "}, {"French", u"Vous obtenez "}};
  return prefixes;
}

std::u16string dungeonItemMessageText(const std::u16string& prefix, const std::u16string& itemName) {
  return Text::wordWrap(prefix + itemName + u"!" + std::u16string{0x000E, 0x0000, 0x0003, 0x0002, 0xFFFF, 0x0000}, 39);
}

EditAction dungeonItemMessageEdit(uint8_t id, uint8_t base, TextByLanguage prefixes, std::string language,
                                  const Item& item) {
  const std::u16string name = item.getUTF16Name(language, Text::Type::PRETTY, Text::Color::COLOR_2, false);
  const auto prefix = prefixes.find(language);
  const std::u16string text = dungeonItemMessageText(prefix == prefixes.end() ? u"" : prefix->second, name);
  return messageEdit("dungeon item message", [id, base, text](MSBTFile& msbt) {
    // A missing base message gives the default record without adding it to the file.
    Attributes attributes;
    uint32_t style = 0;
    if (const auto it = msbt.messages.find(itemMessageLabel(base)); it != msbt.messages.end()) {
      attributes = it->second.attributes;
      style = it->second.style;
    }
    msbt.addMessage(itemMessageLabel(id), attributes, style, text);
    return editDone();
  });
}
