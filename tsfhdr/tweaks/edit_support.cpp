/*
 * Turns failures of game-file edits into log lines and edit results, and does the length-checked
 * byte work that those edits share. A failure helper that logs does so before it builds the
 * result, so a caller just returns what it gets; missingSymbol leaves the logging to the lookup
 * that ran before it. Record helpers treat an entity as a plain byte string with big-endian
 * fields, whatever the host's byte order. Parsed copies of a raw file live only for the length of
 * one edit and are then serialized back.
 */
#include "tweaks/edit_support.h"

#include <cstring>
#include <sstream>

#include "tweaks/custom_symbols.h"
#include "utility/endian.h"
#include "utility/error_log.h"
#include "utility/file.h"
#include "command/FolderRelation.h"

EditResult loggedFailure(std::string text) {
  ErrorLog::getInstance().log(text);
  return editFailed(std::move(text));
}

EditResult editFailure(std::string_view expression, int line, const char* file) {
  return loggedFailure(failureLine(expression, line, file));
}

EditResult rpxFailure(int line) { return loggedFailure(rpxFailureLine(line)); }

EditResult formatFailure(std::string_view type, int line, const std::string& detail) {
  const std::string text = "Encountered " + std::string(type) + " on line " + std::to_string(line);
  // The log gets the bare line; only the returned failure carries the detail as well.
  ErrorLog::getInstance().log(text);
  return editFailed(text + detail);
}

EditResult tooFewFlagIds(int line) {
  return formatFailure("EventlistError", line, ": the event list has too few free flag ids");
}

// Reads the file again just to learn the cause, so a file that opens but did not suit the caller
// gets the `otherwise` wording.
std::string dataFileFailure(const std::filesystem::path& file, const std::string& otherwise) {
  std::string bytes;
  if (const int error = Utility::readWholeFile(file, bytes); error != 0)
    return "Could not read " + quotedPath(file) + ": " + Utility::readErrorText(error);
  return quotedPath(file) + " " + otherwise;
}

EditResult runStores(FileTypes::ELF& elf, const std::vector<ModuleStore>& stores) {
  for (const ModuleStore& store : stores) {
    const SectionOffset place = store.section == 0 ? elfUtil::locateAddress(elf, store.where)
                                                   : elfUtil::locateAddressIn(elf, store.where, store.section);
    if (storeAt(elf, place, store.value, store.width) != ELFError::NONE) return rpxFailure(store.line);
  }
  return editDone();
}

ELFError storeAt(FileTypes::ELF& elf, SectionOffset place, uint32_t value, uint8_t width) {
  switch (width) {
    case 1:
      return elfUtil::putU8(elf, place, static_cast<uint8_t>(value));
    case 2:
      return elfUtil::putU16(elf, place, static_cast<uint16_t>(value));
    // Widths other than 1 and 2 all store four bytes. Narrow stores keep the low bits: 0x1234 at
    // width 1 writes 0x34.
    default:
      return elfUtil::putU32(elf, place, value);
  }
}

std::optional<std::vector<uint8_t>> readModuleBytes(const FileTypes::ELF& elf, uint32_t address, uint32_t count) {
  const SectionOffset place = elfUtil::locateAddress(elf, address);
  // Section 0 is the answer for an address that could not be placed.
  if (place.section == 0) return std::nullopt;
  std::vector<uint8_t> bytes = elfUtil::getBytes(elf, place, count);
  // A short read is refused here, so callers may index all count bytes without checking again.
  if (bytes.size() != count) return std::nullopt;
  return bytes;
}

std::optional<uint32_t> symbolForEdit(const std::string& name, int line, const char* file) {
  const auto address = customSymbol(name);
  // customSymbol has logged the missing name by now; this second line tells which edit asked for
  // it.
  if (!address) logFailure("TweakError::MISSING_SYMBOL", line, file);
  return address;
}

EditResult missingSymbol(const std::string& name) { return editFailed(missingSymbolLine(name)); }

EditResult editRawAsDzx(RawFile& raw, const std::function<EditResult(FileTypes::DZXFile&)>& edit) {
  FileTypes::DZXFile dzx;
  std::stringstream in(raw.data.str(), std::ios::in | std::ios::binary);
  if (dzx.load(in) != DZXError::NONE) return EDIT_FAILURE("error");
  // The result is only held here: the file is written back even when the edit reports a failure,
  // so an edit has to check its needs before it changes anything.
  EditResult result = edit(dzx);
  std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
  if (dzx.write(out) != DZXError::NONE) return EDIT_FAILURE("error");
  // The whole content: a shorter file must not keep the old file's tail.
  raw.data.str(out.str());
  // Replacing the buffer does not reset the stream's state. A fail bit left by an earlier read
  // would make the seeks below do nothing.
  raw.data.clear();
  raw.data.seekg(0);
  raw.data.seekp(0);
  return result;
}

// Bytes past the end of either string count as zero, and comparing stops at the first shared zero.
// With width 8, a record starting "ab\0x" matches "ab", whatever follows the zero.
bool classNameIs(const std::string& record, std::string_view name, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    const char have = i < record.size() ? record[i] : '\0';
    const char want = i < name.size() ? name[i] : '\0';
    if (have != want) return false;
    if (have == '\0') return true;
  }
  return true;
}

// Stricter than classNameIs: bytes after the terminator count too, so "ab\0x" does not match "ab"
// here. Names over 8 bytes never match.
bool nameBytesAre(const std::string& record, std::string_view name) {
  return record.size() >= 8 && name.size() <= 8 && record.compare(0, 8, paddedName(name)) == 0;
}

std::optional<uint16_t> recordU16(const std::string& record, size_t at) {
  if (at + 2 > record.size()) return std::nullopt;
  // The casts to uint8_t stop a signed char from extending its sign over the other byte: 0x01,
  // 0x80 gives 0x0180.
  return static_cast<uint16_t>(static_cast<uint8_t>(record[at]) << 8 | static_cast<uint8_t>(record[at + 1]));
}

std::optional<uint32_t> recordU32(const std::string& record, size_t at) {
  if (at + 4 > record.size()) return std::nullopt;
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(record[at + i]);
  return v;
}

std::optional<float> recordFloat(const std::string& record, size_t at) {
  const auto bits = recordU32(record, at);
  if (!bits) return std::nullopt;
  float f = 0;
  // Copies the bit pattern rather than converting the number: 0x3F800000 becomes 1.0, not
  // 1065353216.0.
  std::memcpy(&f, &*bits, sizeof f);
  return f;
}

bool putRecordU16(std::string& record, size_t at, uint16_t value) {
  if (at + 2 > record.size()) return false;
  record[at] = static_cast<char>(value >> 8);
  record[at + 1] = static_cast<char>(value);
  return true;
}

bool putRecordU32(std::string& record, size_t at, uint32_t value) {
  if (at + 4 > record.size()) return false;
  // The shifts run 24, 16, 8, 0, so 0x12345678 is stored as 12 34 56 78.
  for (size_t i = 0; i < 4; ++i) record[at + i] = static_cast<char>(value >> (24 - 8 * i));
  return true;
}

bool replaceRecord(DZXEntity& entity, const std::string& bytes) {
  if (bytes.size() != entity.data.size()) return false;
  entity.data = bytes;
  return true;
}

bool addRecord(FileTypes::DZXFile& dzx, const std::string& tag, const std::string& bytes) {
  DZXEntity* entity = dzx.addEntity(tag, DZX_NO_LAYER);
  if (entity == nullptr) return false;
  entity->data = bytes;
  return true;
}

EditResult notAdded() { return editFailed("could not add a record to the stage file"); }

std::string paddedName(std::string_view name, size_t width) {
  // Longer names are cut to width without a terminator; shorter ones are filled with zeros.
  std::string out(name.substr(0, width));
  out.resize(width, '\0');
  return out;
}

void removeTags(std::u16string& text, const TagHeader& header) {
  if (text.size() < header.size()) return;
  const std::u16string_view h(header.data(), header.size());
  size_t from = 0;
  for (;;) {
    const size_t at = std::u16string_view(text).find(h, from);
    if (at == std::u16string_view::npos) return;
    // Four header units and one parameter unit; erase stops at the end of the text when fewer
    // remain. Each pass shortens the text, so the loop ends.
    text.erase(at, 5);
    // Joining the two sides can only form a new header that starts at most 3 units earlier.
    from = at >= 3 ? at - 3 : 0;
  }
}

bool replaceFirst(std::u16string& text, const std::u16string& word, const std::u16string& replacement) {
  // An empty word would be found at position 0 and turn the replacement into an insertion.
  if (word.empty()) return false;
  const size_t at = text.find(word);
  if (at == std::u16string::npos) return false;
  text.replace(at, word.size(), replacement);
  return true;
}

// The sum is made in unsigned, so it does not wrap at 255: id 0 gives "00101" and id 255 gives
// "00356".
std::string itemMessageLabel(uint8_t id) { return "00" + std::to_string(static_cast<unsigned>(id) + 101); }

void holdForFollowOn(RandoSession::CacheEntry& source, RandoSession::CacheEntry& receiver) {
  // The parent is held weakly; once it is gone there is nothing to hold back and the call does
  // nothing.
  const std::shared_ptr<RandoSession::CacheEntry> file = receiver.parent.lock();
  if (!file) return;
  // A parsed view's file is the stream member above it; anything else waits itself.
  if (file->type == EntryType::STREAM) {
    source.addDependent(file);
    return;
  }
  // addDependent is given a shared pointer, but only a reference is at hand, so the receiver's
  // owner is found by address among its parent's children.
  for (const auto& [key, child] : file->children)
    if (child.get() == &receiver) source.addDependent(child);
}
