// What the edits of the game files share: stores into the main module kept as data and run
// in order, a raw file edited through a stage-file parser of its own, entity record fields,
// message tag removal, and custom symbols looked up when an edit runs.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command/EditFrame.h"
#include "filetypes/dzx.h"
#include "filetypes/elf.h"
#include "filetypes/util/elfUtil.h"
#include "tweaks/tweak_error.h"

// A failure of an edit's own logic: its line ("Encountered <expression> on line <line> of
// <unit>", or "Failed rpx operation on line <line>" for a store into the module) is logged, and
// the edit's failure carries it.
EditResult editFailure(std::string_view expression, int line, const char* file);
EditResult rpxFailure(int line);
// A failure whose line, as given, is logged and carried by the edit's result.
EditResult loggedFailure(std::string text);
// A failed operation of the file's own format: "Encountered <type> on line <line>" is logged, and
// the edit's failure carries that line with `detail` after it.
EditResult formatFailure(std::string_view type, int line, const std::string& detail);
// An event list without the free flag ids a step draws (an EventlistError).
EditResult tooFewFlagIds(int line);
#define EDIT_FAILURE(expression) ::editFailure((expression), __LINE__, __FILE__)

// A failed store into the module: the line names the store.
#define RPX_CHECKED(call)                          \
  do {                                             \
    if ((call) != ELFError::NONE) {                \
      return ::rpxFailure(__LINE__);               \
    }                                              \
  } while (false)

// An edit of files of class T, made safe: the body gets the file when it is of that class;
// any other class fails the edit.
template <class T, class Body>
EditAction editOf(const char* name, Body body) {
  return guardEdit(name, [body = std::move(body)](RandoSession*, FileType* file) -> EditResult {
    T* target = editTarget<T>(file);
    return target ? body(*target) : wrongFileClass();
  });
}

// A step of an edit optional by design: done when it found what it looks for, and otherwise
// skipped, naming what was not there, so that the run tells of it.
inline EditResult foundOrSkipped(bool found, const std::string& what) {
  return found ? editDone() : editSkipped("found no " + what);
}

// The steps of an edit that may find nothing to change (optional by design): the edit is done
// when each found what it looks for, and otherwise skipped, naming what was not there.
class OptionalSteps {
 public:
  void missed(const std::string& what) { missing_ += (missing_.empty() ? "" : ", ") + what; }
  // Counts a step as found when `found`, as missed otherwise.
  void check(bool found, const std::string& what) {
    if (!found) missed(what);
  }
  EditResult result() const { return foundOrSkipped(missing_.empty(), missing_); }

 private:
  std::string missing_;
};

// A step the game's completion or the logic relies on: done when it found what it looks for,
// and otherwise a failure naming what was not there (the dump is not the game's).
inline EditResult foundOrFailed(bool found, const std::string& what) {
  return found ? editDone() : editFailed("found no " + what);
}

// The steps of an edit each of which the game or the logic needs: done when each found what it
// looks for, and otherwise a failure naming all that was not there.
class NeededSteps {
 public:
  void check(bool found, const std::string& what) {
    if (!found) missing_ += (missing_.empty() ? "" : ", ") + what;
  }
  EditResult result() const { return foundOrFailed(missing_.empty(), missing_); }

 private:
  std::string missing_;
};

// One store of a fixed list. Section 0 places it by guest address (sections 2 to 4);
// another section takes `where` as an offset into that section's data.
struct ModuleStore {
  uint16_t section = 0;
  uint32_t where = 0;
  uint32_t value = 0;
  uint8_t width = 4;  // 1, 2 or 4 bytes, big-endian
  int line = 0;       // named by the failure line
};

// Makes the stores in order: done, or failed at the first store that fails ("Failed rpx
// operation on line " + its line, logged); earlier stores stay made.
EditResult runStores(FileTypes::ELF& elf, const std::vector<ModuleStore>& stores);
ELFError storeAt(FileTypes::ELF& elf, SectionOffset place, uint32_t value, uint8_t width);

// Why an edit could not use one of the randomizer's data files: the read's failure ("Could not
// read <file>: <cause>"), or, for a file that reads, the file named with `otherwise`.
std::string dataFileFailure(const std::filesystem::path& file, const std::string& otherwise);

// Exactly count bytes at a guest address, or nothing when they do not all lie in one section.
std::optional<std::vector<uint8_t>> readModuleBytes(const FileTypes::ELF& elf, uint32_t address, uint32_t count);

// The address of a custom symbol for an edit that looks it up when it runs; absent:
// "Encountered TweakError::MISSING_SYMBOL on line <line> of <file>".
std::optional<uint32_t> symbolForEdit(const std::string& name, int line, const char* file);
#define SYMBOL_FOR_EDIT(name) ::symbolForEdit((name), __LINE__, __FILE__)
// The failure of an edit whose symbol symbolForEdit did not find.
EditResult missingSymbol(const std::string& name);

// A raw file edited as a stage file: parsed, edited, written and put back as the file's whole
// content. A parse or write failure logs "Encountered error on line ..." and fails with the
// bytes unchanged; otherwise the edit's own result.
EditResult editRawAsDzx(RawFile& raw, const std::function<EditResult(FileTypes::DZXFile&)>& edit);

// Entity records: names compared as C strings over at most `width` bytes, or all 8 bytes
// exactly (the name zero-padded); big-endian fields that fail instead of reading past the end.
bool classNameIs(const std::string& record, std::string_view name, size_t width = 8);
bool nameBytesAre(const std::string& record, std::string_view name);
std::optional<uint16_t> recordU16(const std::string& record, size_t at);
std::optional<uint32_t> recordU32(const std::string& record, size_t at);
std::optional<float> recordFloat(const std::string& record, size_t at);
bool putRecordU16(std::string& record, size_t at, uint16_t value);
bool putRecordU32(std::string& record, size_t at, uint32_t value);
// Replaces the whole record with one of the same length; false (unchanged) otherwise.
bool replaceRecord(DZXEntity& entity, const std::string& bytes);
// Adds a record to the chunk without a layer; false when the chunk cannot take it.
bool addRecord(FileTypes::DZXFile& dzx, const std::string& tag, const std::string& bytes);
// The failure of an edit whose chunk could not take a record (addEntity found no place for it).
EditResult notAdded();
std::string paddedName(std::string_view name, size_t width = 8);

// Messages: removes every tag that starts with the four header units (with its parameter
// unit, fewer when the text ends sooner); replaces the first occurrence of a word.
using TagHeader = std::array<char16_t, 4>;
void removeTags(std::u16string& text, const TagHeader& header);
bool replaceFirst(std::u16string& text, const std::u16string& word, const std::u16string& replacement);

// Keeps the receiver of a follow-on edit waiting until the source is repacked. What waits is
// the receiver's own file inside its container (a member of an archive, a file of a model
// archive), one level above its parsed view: the container writes its members back as it
// comes to them, and a view released after that would be edited into a copy nothing reads.
void holdForFollowOn(RandoSession::CacheEntry& source, RandoSession::CacheEntry& receiver);

// "00" + the decimal of id + 101: the item-get message of an item.
std::string itemMessageLabel(uint8_t id);
