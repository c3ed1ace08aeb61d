// The permalink: Base64 of the version, the seed text and a bit stream of every option that
// shapes generation. Its internal form (plus the plandomizer file) seeds the run's generator.
#include <array>
#include <map>

#include "platform/utf8_path.h"
#include "seedgen/config.h"
#include "seedgen/option_names.h"
#include "utility/error_log.h"
#include "utility/file.h"
#include "utility/string.h"
#include "utility/version.h"

namespace {
// Fields are written least significant bit first, filling each byte from bit 0.
class BitWriter {
 public:
  // Bits of value above width are dropped, so width must cover the option's range. On a fresh
  // writer write(5, 3) sets bits 0 and 2 and leaves freeBits at 5; write(1, 1) then sets bit 3,
  // and pending is 0x0D.
  void write(uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
      const uint8_t bit = (value >> i) & 1;
      pending |= static_cast<uint8_t>(bit << (8 - freeBits));
      if (--freeBits == 0) {
        bytes.push_back(pending);
        pending = 0;
        freeBits = 8;
      }
    }
  }
  // The pending byte is always appended, even when it holds no bit.
  std::vector<uint8_t> finish() {
    // pending is not cleared here, so a second call would append it again. After exactly 16 bits
    // the result has three bytes, the last of them 0.
    bytes.push_back(pending);
    return bytes;
  }

 private:
  uint64_t freeBits = 8;
  uint8_t pending = 0;
  std::vector<uint8_t> bytes;
};

// The position in this list is all that tells one option from another in the bit stream, so
// moving, adding or removing an entry shifts the bits of everything after it. The size has to
// match the entries: unfilled places would hold Option::INVALID, whose width is -1, and
// encodePermalink would give up.
const std::array<Option, 85> permalinkOptionOrder = {
    Option::PROGRESSION_DUNGEONS, Option::PROGRESSION_FAIRIES, Option::PROGRESSION_PUZZLE_SECRET_CAVES,
    Option::PROGRESSION_COMBAT_SECRET_CAVES, Option::PROGRESSION_SHORT_SIDEQUESTS,
    Option::PROGRESSION_LONG_SIDEQUESTS, Option::PROGRESSION_TRADING, Option::PROGRESSION_MINIGAMES,
    Option::PROGRESSION_FREE_GIFTS, Option::PROGRESSION_MAIL, Option::PROGRESSION_PLATFORMS_RAFTS,
    Option::PROGRESSION_SUBMARINES, Option::PROGRESSION_REEF_CHESTS, Option::PROGRESSION_SEA_BATTLES,
    Option::PROGRESSION_GOAL_CHARTS, Option::PROGRESSION_TREASURE_CHARTS,
    Option::PROGRESSION_EXPENSIVE_PURCHASES, Option::PROGRESSION_MISC, Option::PROGRESSION_HIDDEN_CHESTS,
    Option::PROGRESSION_GRID_MINIGAME, Option::PROGRESSION_LABYRINTH, Option::PROGRESSION_ISLAND_PUZZLES,
    Option::PROGRESSION_DUNGEON_SECRETS, Option::PROGRESSION_OBSCURE, Option::REMOVE_SWORDS,
    Option::DUNGEON_SMALL_KEYS, Option::DUNGEON_BIG_KEYS, Option::DUNGEON_MAPS_COMPASSES,
    Option::NUM_REQUIRED_DUNGEONS, Option::REQUIRED_BOSS_ITEMS, Option::RANDOMIZE_CHARTS,
    Option::CHEST_TYPE_MATCHES_CONTENTS, Option::DAMAGE_MULTIPLIER, Option::INSTANT_TEXT_BOXES,
    Option::REVEAL_FULL_SEA_CHART, Option::SKIP_REMATCH_BOSSES, Option::ADD_SHORTCUT_WARPS_BETWEEN_DUNGEONS,
    Option::REMOVE_MUSIC, Option::STARTING_GEAR, Option::STARTING_HCS, Option::STARTING_POHS,
    Option::STARTING_PENDANTS, Option::STARTING_NECKLACES, Option::STARTING_SEEDS, Option::STARTING_FEATHERS,
    Option::STARTING_CRESTS, Option::STARTING_RED_JELLIES, Option::STARTING_GREEN_JELLIES,
    Option::STARTING_BLUE_JELLIES, Option::EXCLUDED_LOCATIONS, Option::DO_NOT_GENERATE_SPOILER_LOG,
    Option::START_WITH_RANDOM_ITEM, Option::RANDOM_ITEM_SLIDE_ITEM, Option::CLASSIC_MODE, Option::PLANDOMIZER,
    Option::FIX_RNG, Option::PERFORMANCE, Option::OPEN_FIRST_DUNGEON, Option::PROGRESSIVE_MAGIC_ALWAYS_DOUBLE,
    Option::SCOUT_HINTS, Option::SCOUT_GOAL_HINTS, Option::BOAT_HINTS, Option::BOAT_SWORD_HINTS,
    Option::BOW_HINTS, Option::PATH_HINTS, Option::BARREN_HINTS, Option::ITEM_HINTS, Option::LOCATION_HINTS,
    Option::USE_ALWAYS_HINTS, Option::CLEARER_HINTS, Option::HINT_IMPORTANCE,
    Option::RANDOMIZE_DUNGEON_ENTRANCES, Option::RANDOMIZE_BOSS_ENTRANCES, Option::RANDOMIZE_MINIBOSS_ENTRANCES,
    Option::RANDOMIZE_CAVE_ENTRANCES, Option::RANDOMIZE_DOOR_ENTRANCES, Option::RANDOMIZE_MISC_ENTRANCES,
    Option::MIX_DUNGEONS, Option::MIX_BOSSES, Option::MIX_MINIBOSSES, Option::MIX_CAVES, Option::MIX_DOORS,
    Option::MIX_MISC, Option::DECOUPLE_ENTRANCES, Option::RANDOMIZE_STARTING_ISLAND,
};

// Starting items that are either present or absent, one bit each. The ids themselves are not
// written, so the order is part of the format.
const std::array<uint8_t, 60> permalinkGearItems = {
    0x2C, 0x6E, 0x31, 0x2D, 0x9C, 0x6F, 0x34, 0x30, 0x6A, 0x70, 0x50, 0x6B, 0xDB, 0x25, 0x43,
    0x2F, 0xAA, 0x29, 0x9A, 0x2A, 0x9B, 0x69, 0x99, 0x28, 0x33, 0x72, 0x24, 0x20, 0x21, 0x71,
    0x41, 0x5B, 0x5A, 0x5D, 0x5F, 0x5E, 0x73, 0x75, 0x74, 0x85, 0x87, 0x86, 0x89, 0x8B, 0x8A,
    0x81, 0x76, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68};

// Starting items written as a 3-bit count each, which tells 0 to 7 copies apart. Their order is
// fixed for the same reason.
const std::array<uint8_t, 14> permalinkGearCounts = {0xAD, 0x27, 0xB2, 0x23, 0xAF, 0x3B, 0x38,
                                                     0x78, 0xAB, 0x40, 0x5C, 0x60, 0x84, 0x88};

// The widths of the ordinary fields; -1 for options the permalink does not carry as a number.
int permalinkOptionBits(Option option) {
  switch (option) {
    case Option::PROGRESSION_DUNGEONS: return 3;
    case Option::DUNGEON_SMALL_KEYS:
    case Option::DUNGEON_BIG_KEYS:
    case Option::DUNGEON_MAPS_COMPASSES:
    case Option::NUM_REQUIRED_DUNGEONS:
    case Option::DAMAGE_MULTIPLIER: return 8;
    // The whole range 1..9 of heart containers changes the item pool, so it takes 4 bits.
    case Option::STARTING_HCS: return 4;
    case Option::STARTING_POHS:
    case Option::STARTING_PENDANTS:
    case Option::STARTING_NECKLACES:
    case Option::STARTING_SEEDS:
    case Option::STARTING_FEATHERS:
    case Option::STARTING_CRESTS:
    case Option::STARTING_RED_JELLIES:
    case Option::STARTING_GREEN_JELLIES:
    case Option::STARTING_BLUE_JELLIES: return 6;
    case Option::PATH_HINTS:
    case Option::BARREN_HINTS:
    case Option::ITEM_HINTS:
    case Option::LOCATION_HINTS:
    case Option::RANDOMIZE_CAVE_ENTRANCES: return 3;
    // The gear and the excluded locations give -1 too, because encodePermalink writes them itself
    // and does not ask for their width. For any other option in the order list, -1 makes the whole
    // encoding fail.
    case Option::INVERT_SEA_COMPASS_X_AXIS:
    case Option::QUIET_FAST_SAIL:
    case Option::STARTING_GEAR:
    case Option::EXCLUDED_LOCATIONS:
    case Option::PLANDOMIZER_FILE:
    case Option::PIG_COLOR: return -1;
    default: {
      // Options 2 to 90 without a case above are written as one bit. An option with more than two
      // values needs its own case, or only its lowest bit survives: a value of 2 would be written
      // as 0.
      const auto number = static_cast<uint32_t>(option);
      return number >= 2 && number <= 90 ? 1 : -1;
    }
  }
}

// The gear is counted by id first, because the bits follow the fixed lists and not the vector: the
// same items in another order give the same bits.
void writeStartingGear(BitWriter& bits, const std::vector<GameItem>& gear) {
  std::map<uint8_t, uint64_t> counts;
  for (const GameItem item : gear) ++counts[static_cast<uint8_t>(item)];
  for (const uint8_t id : permalinkGearItems) bits.write(counts.contains(id) ? 1 : 0, 1);
  for (const uint8_t id : permalinkGearCounts) bits.write(counts.contains(id) ? counts[id] : 0, 3);
}
}  // namespace

std::string base64Encode(const std::vector<uint8_t>& bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form a 24-bit group that is cut into four 6-bit indexes, high bits first. The
    // bytes of "Man" are 0x4D616E, which gives 19, 22, 5 and 46 and so "TWFu".
    const uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += alphabet[(group >> 6) & 63];
    out += alphabet[group & 63];
  }
  const size_t rest = bytes.size() - i;
  // One leftover byte needs two characters and two leftover bytes need three; = pads the group to
  // four, so "M" becomes "TQ==" and "Ma" becomes "TWE=".
  if (rest == 1) {
    const uint32_t group = bytes[i] << 16;
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += alphabet[(group >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string base64Encode(const std::string& bytes) {
  return base64Encode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// An empty result is the sign of failure, with the reason in the error log. Success cannot give
// one, since the two zero characters alone already encode to text.
std::string Config::encodePermalink(bool internal) const {
  std::string raw = RANDOMIZER_VERSION;
  // The zero characters end the two texts of variable length, so the version and the seed cannot
  // run into each other or into the bits.
  raw += '\0';
  raw += seed;
  raw += '\0';

  BitWriter bits;
  for (const Option option : permalinkOptionOrder) {
    if (option == Option::EXCLUDED_LOCATIONS) {
      // One bit for each known location in the set's order, so the permalink's length depends on
      // the location data. An empty set means that the names could not be loaded, and going on
      // would drop the exclusions.
      const auto& names = getAllLocationNames();
      if (names.empty()) {
        ErrorLog::getInstance().log("Could not load location names for permalink");
        return "";
      }
      for (const auto& name : names) bits.write(settings.excluded_locations.contains(name) ? 1 : 0, 1);
    } else if (option == Option::STARTING_GEAR) {
      writeStartingGear(bits, settings.starting_gear);
    } else {
      const int width = permalinkOptionBits(option);
      if (width < 0) {
        ErrorLog::getInstance().log("Unhandled option " + optionToName(option));
        return "";
      }
      bits.write(settings.getSetting(option), static_cast<size_t>(width));
    }
  }
  for (const uint8_t byte : bits.finish()) raw += static_cast<char>(byte);

  std::string text = base64Encode(raw);
  // The file's text is appended as it is, after the Base64, so this form serves as input to a hash
  // and not for decoding. The other form carries just the one-bit plandomizer flag.
  if (internal && settings.plandomizer) {
    std::string plando;
    if (Utility::getFileContents(settings.plandomizerFile, plando) != 0) {
      ErrorLog::getInstance().log("Could not find plandomizer file at " +
                                  ks::platform::path_utf8(settings.plandomizerFile));
      return "";
    }
    text += plando;
  }
  return text;
}
