/*
 * Queues the edits that put each placed item's id into the game files. A location's modification
 * calls back into the writer installed for its kind; the writer queues a lambda, and the matching
 * edit function changes the bytes once the session hands it the file. Errors therefore surface at
 * two times: as a ModificationError while queueing, or as an EditResult when the edit runs.
 * Several lambdas hold a plain pointer to the modification, so the worlds must outlive the queued
 * edits. Settings, actor tables and symbols for the run are shared through run().
 */
#include "command/WriteLocations.h"

#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "command/RandoSession.h"
#include "tweaks/tweak_error.h"
#include "filetypes/elf.h"
#include "filetypes/util/elfUtil.h"
#include "logic/world.hpp"
#include "platform/utf8_path.h"
#include "tweaks/custom_symbols.h"
#include "tweaks/edit_support.h"
#include "tweaks/game_names.h"
#include "tweaks/patch_diff.h"
#include "utility/console.h"
#include "utility/error_log.h"
#include "utility/paths.h"
#include "utility/string.h"
#include "utility/yaml.h"

namespace {
// The bytes that must lie inside the file before a record is read or rewritten; the scaled kind is
// four bytes longer.
constexpr size_t kActorSize = 32;
constexpr size_t kScaledActorSize = 36;

void logError(ModificationError error, int line) {
  logFailure("ModificationError::" + modificationErrorName(error), line, __FILE__);
}
// A macro, so that __LINE__ gives the place of the failure and not a line in logError.
#define LOG_MOD_ERROR(error) logError(error, __LINE__)
// The writer's failure, logged and carried by the edit's result.
#define MOD_FAILURE(error) EDIT_FAILURE("ModificationError::" + modificationErrorName(error))
#define PASSED_ON() EDIT_FAILURE("error")
EditResult wrongClass() { return editFailed("the file is not of the kind the item's writer is for"); }

// String equality counts the zeros, so a table key without padding would not match a name read as
// eight full bytes. Longer names are not cut.
std::string padName(const std::string& name) {
  std::string padded = name;
  if (padded.size() < 8) padded.resize(8, '\0');
  return padded;
}

// The actor names of one run, 8 bytes each, as the stage files store them.
struct ActorTables {
  // Which parameter bits take the item id, by actor name.
  std::unordered_map<std::string, uint32_t> paramMasks;
  // Actors named here or in xRot carry the id in a rotation byte instead of the parameters.
  std::unordered_set<std::string> zRot;
  std::unordered_set<std::string> xRot;
  // Names that also have a mask above, but need two further parameter bits set in actorEdit.
  std::unordered_set<std::string> fieldItems;
};

std::shared_ptr<const ActorTables> buildTables(const PatchingNames& names) {
  auto tables = std::make_shared<ActorTables>();
  // Names left empty are skipped, since padding would turn them into a key of eight zeros. If a
  // name is given twice, the later mask wins.
  auto mask = [&](const std::string& name, uint32_t value) {
    if (!name.empty()) tables->paramMasks[padName(name)] = value;
  };
  mask(names.itemActorHigh, 0x0000FF00);
  mask(names.itemActorLow, 0x000000FF);
  for (const auto& name : names.salvageActors) mask(name, 0x00000FF0);
  mask(names.furtherItemActor, 0x000000FF);
  mask(names.fieldItemActor, 0x000000FF);
  mask(names.flyingFieldItemActor, 0x000000FF);
  for (const auto& name : {names.fieldItemActor, names.flyingFieldItemActor})
    if (!name.empty()) tables->fieldItems.insert(padName(name));
  for (const auto& name : names.zRotItemActors)
    if (!name.empty()) tables->zRot.insert(padName(name));
  for (const auto& name : names.xRotItemActors)
    if (!name.empty()) tables->xRot.insert(padName(name));
  return tables;
}

// Everything the writers keep for one run; writeLocations starts it afresh.
struct RunState {
  bool chestTypeMatchesContents = false;
  // Filled when the first symbol location is written; empty means not loaded yet.
  SymbolMap itemSymbolCache;
  // Shared with the queued edits, which keep their tables alive even after a new run replaces this
  // state.
  std::shared_ptr<const ActorTables> tables;
};
RunState& run() {
  static RunState state;
  return state;
}
std::shared_ptr<const ActorTables> currentTables() {
  // Builds the tables on demand, for a writer called before writeLocations has set them.
  if (!run().tables) run().tables = buildTables(patchingNames());
  return run().tables;
}

// Keeps the low eight bits only, as the id is stored as one byte.
uint8_t itemId(const Item& item) { return static_cast<uint8_t>(item.getGameItemId()); }

// The raw data's length; moves the read position, which every edit sets before it reads.
uint64_t rawSize(RawFile& raw) {
  // Asks the buffer directly, so an error state left on the stream does not matter. A failed seek
  // counts as size 0, which makes the range check reject the access.
  const auto end = raw.data.rdbuf()->pubseekoff(0, std::ios::end, std::ios::in);
  return end < 0 ? 0 : static_cast<uint64_t>(end);
}

// Logic data offsets are outside input: an entry past the end would grow the file, and one the
// file does not have (a dump file cut short) leaves the item unwritten. Empty when it fits.
std::string outsideData(RawFile& raw, uint64_t offset, uint64_t length, const std::filesystem::path& path) {
  const uint64_t size = rawSize(raw);
  // The sum is taken in 64 bits, so an offset near the 32-bit limit cannot wrap round and pass.
  // With 100 bytes, a 32-byte record fits at 68 but not at 69.
  if (offset + length <= size) return {};
  std::ostringstream text;
  text << "Offset 0x" << std::hex << offset << " lies outside the data of " << ks::platform::path_utf8(path) << std::dec
       << " (" << size << " bytes)";
  return text.str();
}
// A macro because it has to return from the edit function that uses it.
#define INSIDE_DATA(raw, offset, length, path)                                                    \
  do {                                                                                            \
    if (std::string outside_ = outsideData((raw), (offset), (length), (path)); !outside_.empty()) \
      return loggedFailure(std::move(outside_));                                                  \
  } while (false)

ACTR readActorAt(RawFile& raw, uint32_t offset) {
  // Seeking does nothing on a stream in a failed state, so a flag left by an earlier read must be
  // cleared first.
  raw.data.clear();
  raw.data.seekg(offset);
  return readACTR(raw.data);
}
void writeActorAt(RawFile& raw, uint32_t offset, const ACTR& actor) {
  raw.data.clear();
  raw.data.seekp(offset);
  writeACTR(raw.data, actor);
}

// The other byte of the word survives: putting 0x35 into 0x12FF gives 0x35FF.
void setHighByte(uint16_t& word, uint8_t value) { word = static_cast<uint16_t>((word & 0x00FF) | (value << 8)); }
void setLowByte(uint16_t& word, uint8_t value) { word = static_cast<uint16_t>((word & 0xFF00) | value); }

bool anyProgressionChain(const Item& item) {
  for (const Location* location : item.chainedLocations())
    if (location != nullptr && location->progression) return true;
  return false;
}

// The item id into the parameter bits that the actor's name masks; failed (logged) for a
// name in no table.
EditResult putItemByNameMask(ACTR& actor, uint8_t id, const ActorTables& tables) {
  const auto it = tables.paramMasks.find(actor.name);
  if (it == tables.paramMasks.end()) return MOD_FAILURE(ModificationError::UNKNOWN_ACTOR_NAME);
  if (setParamBits(actor, it->second, id) != ModificationError::NONE) return PASSED_ON();
  return editDone();
}

// The id goes into the high byte of the Z rotation, and the chest's look changes only when the
// setting asks for it. A failure at one offset leaves the chests before it already changed in the
// loaded file.
EditResult chestEdit(const ModifyChest* mod, const Item& item, bool matchContents, FileType* file) {
  auto* raw = dynamic_cast<RawFile*>(file);
  if (raw == nullptr) return wrongClass();
  for (const uint32_t offset : mod->offsets) {
    INSIDE_DATA(*raw, offset, kActorSize, mod->filePath);
    ACTR chest = readActorAt(*raw, offset);
    if (matchContents && setChestType(chest, item) != ModificationError::NONE) return PASSED_ON();
    setHighByte(chest.rotationZ, itemId(item));
    writeActorAt(*raw, offset, chest);
  }
  return editDone();
}

EditResult actorEdit(const ModifyActor* mod, uint8_t id, const ActorTables& tables, FileType* file) {
  auto* raw = dynamic_cast<RawFile*>(file);
  if (raw == nullptr) return wrongClass();
  for (const uint32_t offset : mod->offsets) {
    INSIDE_DATA(*raw, offset, kActorSize, mod->filePath);
    ACTR actor = readActorAt(*raw, offset);
    // Actors that keep the id in a rotation also have six parameter bits: all ones for a nonzero
    // id, all zero for id 0.
    const uint32_t flag = id != 0 ? 0x3F : 0;
    ModificationError result = ModificationError::NONE;
    // The rotation tables are tried first, so a name that also has a parameter mask is handled by
    // its rotation.
    if (tables.zRot.count(actor.name)) {
      result = setParamBits(actor, 0x0000003F, flag);
      setHighByte(actor.rotationZ, id);
    } else if (tables.xRot.count(actor.name)) {
      result = setParamBits(actor, 0x0003F000, flag);
      setLowByte(actor.rotationX, id);
    } else if (const auto it = tables.paramMasks.find(actor.name); it != tables.paramMasks.end()) {
      result = setParamBits(actor, it->second, id);
      // Bits 24 and 25 become 3 only if both are clear; a value already there is kept.
      if (result == ModificationError::NONE && tables.fieldItems.count(actor.name) &&
          (actor.params & 0x03000000) == 0)
        result = setParamBits(actor, 0x03000000, 3);
    } else {
      return MOD_FAILURE(ModificationError::UNKNOWN_ACTOR_NAME);
    }
    if (result != ModificationError::NONE) return PASSED_ON();
    writeActorAt(*raw, offset, actor);
  }
  return editDone();
}

// Knows only the parameter masks: a name found just in the rotation tables fails as unknown.
EditResult scaledActorEdit(const ModifySCOB* mod, uint8_t id, const ActorTables& tables, FileType* file) {
  auto* raw = dynamic_cast<RawFile*>(file);
  if (raw == nullptr) return wrongClass();
  for (const uint32_t offset : mod->offsets) {
    INSIDE_DATA(*raw, offset, kScaledActorSize, mod->filePath);
    raw->data.clear();
    raw->data.seekg(offset);
    SCOB scob = readSCOB(raw->data);
    if (EditResult put = putItemByNameMask(scob.actr, id, tables); !put.done()) return put;
    raw->data.clear();
    raw->data.seekp(offset);
    writeSCOB(raw->data, scob);
  }
  return editDone();
}

EditResult eventEdit(const ModifyEvent* mod, uint8_t id, FileType* file) {
  auto* raw = dynamic_cast<RawFile*>(file);
  if (raw == nullptr) return wrongClass();
  std::string name(32, '\0');
  uint8_t stored = id;
  // Ids 109 to 114 switch the event to the dance action and are stored as 0 to 5, so 111 is
  // written as 2. All other ids use the item action and are stored unchanged.
  if (id >= 109 && id <= 114) {
    name.replace(0, 12, "059get_dance");
    stored = static_cast<uint8_t>(id - 109);
  } else {
    name.replace(0, 11, "011get_item");
  }
  // Both ranges are checked before the first write, so a bad item offset cannot leave the action
  // renamed without its item. The name is written with all 32 bytes, which clears the rest of the
  // old one.
  INSIDE_DATA(*raw, mod->nameOffset, name.size(), mod->filePath);
  INSIDE_DATA(*raw, mod->offset, 1, mod->filePath);
  raw->data.clear();
  raw->data.seekp(mod->nameOffset);
  raw->data.write(name.data(), std::streamsize(name.size()));
  raw->data.seekp(mod->offset);
  raw->data.put(static_cast<char>(stored));
  if (!raw->data) return editFailed("could not write the event's item into " + ks::platform::path_utf8(mod->filePath));
  return editDone();
}

// Stores id at each guest address of the main module; RPX_ERROR at the first that fails.
EditResult codeEdit(const std::vector<uint32_t>& addresses, uint8_t id, FileType* file) {
  auto* elf = dynamic_cast<FileTypes::ELF*>(file);
  if (elf == nullptr) return wrongClass();
  for (const uint32_t address : addresses) {
    // Guest addresses must first be turned into a section and an offset; section 0 is taken as not
    // found.
    const SectionOffset place = elfUtil::locateAddress(*elf, address);
    if (place.section == 0 || elfUtil::putU8(*elf, place, id) != ELFError::NONE)
      return MOD_FAILURE(ModificationError::RPX_ERROR);
  }
  return editDone();
}

EditResult bossStageEdit(const std::filesystem::path& path, const std::vector<uint32_t>& offsets, uint8_t id,
                         const ActorTables& tables, FileType* file) {
  auto* raw = dynamic_cast<RawFile*>(file);
  if (raw == nullptr) return wrongClass();
  for (const uint32_t offset : offsets) {
    INSIDE_DATA(*raw, offset, kActorSize, path);
    ACTR actor = readActorAt(*raw, offset);
    if (EditResult put = putItemByNameMask(actor, id, tables); !put.done()) return put;
    writeActorAt(*raw, offset, actor);
  }
  return editDone();
}

RandoSession::CacheEntry& mainModule() { return globalSession().openEntry(kMainModulePath); }

// Copies the whole item, because the chest type depends on its world and chained locations; the
// other writers need only the id. The setting is read now, as run() may have been reset by the
// time the edit runs.
ModificationError writeChest(ModifyChest& mod, const Item& item) {
  const bool match = run().chestTypeMatchesContents;
  globalSession().openEntry(mod.filePath).queueEdit(
      [mod = &mod, item, match](RandoSession*, FileType* file) { return chestEdit(mod, item, match, file); });
  return ModificationError::NONE;
}

ModificationError writeActor(ModifyActor& mod, const Item& item) {
  globalSession().openEntry(mod.filePath).queueEdit(
      [mod = &mod, id = itemId(item), tables = currentTables()](RandoSession*, FileType* file) {
        return actorEdit(mod, id, *tables, file);
      });
  return ModificationError::NONE;
}

ModificationError writeScaledActor(ModifySCOB& mod, const Item& item) {
  globalSession().openEntry(mod.filePath).queueEdit(
      [mod = &mod, id = itemId(item), tables = currentTables()](RandoSession*, FileType* file) {
        return scaledActorEdit(mod, id, *tables, file);
      });
  return ModificationError::NONE;
}

ModificationError writeEvent(ModifyEvent& mod, const Item& item) {
  globalSession().openEntry(mod.filePath).queueEdit(
      [mod = &mod, id = itemId(item)](RandoSession*, FileType* file) { return eventEdit(mod, id, file); });
  return ModificationError::NONE;
}

// The offsets of this kind are guest addresses in the main module, not positions in a file.
ModificationError writeCode(ModifyRPX& mod, const Item& item) {
  mainModule().queueEdit(
      [mod = &mod, id = itemId(item)](RandoSession*, FileType* file) { return codeEdit(mod->offsets, id, file); });
  return ModificationError::NONE;
}

// "@" and a number read as strtoul does with base 0, kept to 32 bits.
uint32_t readAddressText(const std::string& text) {
  // Text without a number gives 0 and anything above 32 bits is clamped to 0xFFFFFFFF; writeSymbol
  // rejects both values.
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 0);
  return value > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                      : static_cast<uint32_t>(value);
}

// The symbols are read into a local map and moved over only when both steps succeed, so a
// half-read file is never kept. After a failure the cache stays empty: named symbols then fail in
// writeSymbol, while "@" addresses still work.
void loadItemSymbols() {
  YAML::Node document;
  SymbolMap read;
  if (LoadYAML(document, Utility::getDataPath() / "asm/custom_symbols.yaml", true) &&
      readSymbolDocument(document, read)) {
    run().itemSymbolCache = std::move(read);
    return;
  }
  ErrorLog::getInstance().log("ERROR: Failed to load custom symbols when saving items");
  ErrorLog::getInstance().logCause("Could not load the custom symbols file " +
                                       quotedPath(Utility::getDataPath() / "asm/custom_symbols.yaml") + " when saving items",
                                   false);
}

// Each name queues its own edit, so when a later name fails, the edits for the earlier ones stay
// queued.
ModificationError writeSymbol(ModifySymbol& mod, const Item& item) {
  if (run().itemSymbolCache.empty()) loadItemSymbols();
  for (const std::string& name : mod.symbolNames) {
    uint32_t address = 0;
    if (!name.empty() && name[0] == '@') {
      address = readAddressText(name.substr(1));
      if (address == 0 || address == 0xFFFFFFFF) {
        LOG_MOD_ERROR(ModificationError::INVALID_OFFSET);
        return ModificationError::INVALID_OFFSET;
      }
    } else {
      const auto it = run().itemSymbolCache.find(name);
      if (it == run().itemSymbolCache.end()) {
        ErrorLog::getInstance().logCause(missingSymbolLine(name), false);
        LOG_MOD_ERROR(ModificationError::INVALID_SYMBOL);
        return ModificationError::INVALID_SYMBOL;
      }
      address = it->second;
    }
    mainModule().queueEdit([address, id = itemId(item)](RandoSession*, FileType* file) {
      return codeEdit({address}, id, file);
    });
  }
  return ModificationError::NONE;
}

ModificationError writeBoss(ModifyBoss& mod, const Item& item) {
  const uint8_t id = itemId(item);
  for (const auto& [path, offsets] : mod.paths) {
    // The path decides what the numbers mean: guest addresses for the main module, file offsets of
    // actor records for the rest.
    if (path == ks::platform::utf8_path(kMainModulePath)) {
      mainModule().queueEdit(
          [offsets = offsets, id](RandoSession*, FileType* file) { return codeEdit(offsets, id, file); });
    } else {
      globalSession().openEntry(path).queueEdit(
          [path = path, offsets = offsets, id, tables = currentTables()](RandoSession*, FileType* file) {
            return bossStageEdit(path, offsets, id, *tables, file);
          });
    }
  }
  return ModificationError::NONE;
}
}  // namespace

uint8_t lowestSetBit(uint32_t mask) {
  // Needed before the loop, which would never end for a mask without a set bit. For 0x0FF0 it
  // shifts four times and returns 4.
  if (mask == 0) return 255;
  uint8_t index = 0;
  while ((mask & 1) == 0) {
    mask >>= 1;
    ++index;
  }
  return index;
}

ModificationError setParamBits(ACTR& actor, uint32_t mask, uint32_t value) {
  const uint8_t shift = lowestSetBit(mask);
  if (shift == 255) {
    LOG_MOD_ERROR(ModificationError::INVALID_MASK);
    return ModificationError::INVALID_MASK;
  }
  // With mask 0xFF0 and value 0x35, parameters 0xABCDEF12 become 0xABCDE352. Bits of the value
  // that do not fit are cut without an error, and the mask should be one unbroken run, because the
  // value is shifted and not spread.
  actor.params = (actor.params & ~mask) | ((value << shift) & mask);
  return ModificationError::NONE;
}

ModificationError setChestType(ACTR& chest, const Item& item) {
  uint32_t type = 0;
  World* world = item.getWorld();
  if (item.isSmallKey() || item.isBigKey()) {
    type = 1;
    // In race mode a key keeps type 1 only if it belongs to a required dungeon or its chain
    // reaches a progression location; otherwise it drops to 0. An item without a world skips this
    // rule and keeps 1.
    if (world != nullptr && world->getSettings().progression_dungeons == ProgressionDungeons::RaceMode) {
      bool requiredKey = false;
      for (const auto& [name, dungeon] : world->dungeons) {
        if (dungeon.isRequiredDungeon && (dungeon.smallKey == item || dungeon.bigKey == item)) {
          requiredKey = true;
          break;
        }
      }
      type = requiredKey || anyProgressionChain(item) ? 1 : 0;
    }
  } else {
    // Other items get 2 when one of their chained locations is progression, else 0.
    type = anyProgressionChain(item) ? 2 : 0;
  }
  if (const ModificationError error = setParamBits(chest, 0x00F00000, type); error != ModificationError::NONE) {
    LOG_PASSED_ON();
    return error;
  }
  return ModificationError::NONE;
}

// Hands over pointers to functions that are local to this file, which is how the modification
// objects can reach them.
void installGameLocationWriters() {
  LocationWriters writers;
  writers.chest = writeChest;
  writers.actor = writeActor;
  writers.scob = writeScaledActor;
  writers.event = writeEvent;
  writers.rpx = writeCode;
  writers.symbol = writeSymbol;
  writers.boss = writeBoss;
  installLocationWriters(writers);
}

bool writeLocations(std::vector<World>& worlds) {
  consolePrint("Saving items...");
  installGameLocationWriters();
  // Reset before the empty check, so that state from an earlier run is dropped even without
  // worlds.
  run() = RunState{};
  if (worlds.empty()) return true;
  // The setting and tables must be in place before the loop, since the writers capture them while
  // queueing.
  run().chestTypeMatchesContents = worlds[0].getSettings().chest_type_matches_contents;
  run().tables = buildTables(patchingNames());
  for (auto& [name, location] : worlds[0].locationTable) {
    // Reports only errors found while queueing, such as an unknown symbol. A bad offset or actor
    // name shows up later, in the result of the edit.
    const ModificationError error = location->modification->writeLocation(location->currentItem);
    if (error != ModificationError::NONE) {
      ErrorLog::getInstance().log("Encountered ModificationError::" + modificationErrorName(error) +
                                  " while saving location " + location->getName());
      return false;
    }
  }
  return true;
}
