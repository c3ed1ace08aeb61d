/*
 * Reads a table of offset and size pairs and then the byte blocks it points to. load takes the
 * count, the padding and the entries in file order, then copies one block for each entry in table
 * order. Sizes are checked against the stream before memory is set aside, and failures are logged
 * through BDT_FAIL.
 */
#include "filetypes/bdt.h"

#include "filetypes/internal/bytes.h"
#include "filetypes/internal/errors.h"
#include "filetypes/shared/lms.h"

namespace {
constexpr const char* kUnit = __FILE__;

BDTError fail(BDTError err, int line) {
  FileTypes::detail::logEncountered("BDTError", bdtErrorName(err), line, kUnit);
  return err;
}
#define BDT_FAIL(err) return fail(BDTError::err, __LINE__)
}  // namespace

const char* bdtErrorName(BDTError err) {
  switch (err) {
    case BDTError::NONE: return "NONE";
    case BDTError::COULD_NOT_OPEN: return "COULD_NOT_OPEN";
    case BDTError::REACHED_EOF: return "REACHED_EOF";
    case BDTError::UNEXPECTED_VALUE: return "UNEXPECTED_VALUE";
  }
  return "UNKNOWN";
}

namespace FileTypes {
BDTError BDTFile::load(std::istream& in) {
  using detail::readBe;
  if (!readBe(in, entryCount)) BDT_FAIL(REACHED_EOF);
  static const char zero = '\0';
  if (const BDTError err = readPadding<BDTError>(in, 28, &zero); err != BDTError::NONE) {
    detail::logPassedOn(__LINE__, kUnit);
    return err;
  }
  const uint64_t fileSize = detail::streamSize(in);
  // Each entry takes 8 bytes, so a count of 3 needs 24 more; an impossible count is refused before
  // the reserve.
  if (detail::bytesLeft(in) < uint64_t(entryCount) * 8) BDT_FAIL(REACHED_EOF);
  entries.reserve(entryCount);
  for (uint32_t i = 0; i < entryCount; ++i) {
    BDTEntry& e = entries.emplace_back();
    if (!readBe(in, e.offset) || !readBe(in, e.size)) BDT_FAIL(REACHED_EOF);
  }
  for (const BDTEntry& e : entries) {
    // A block must lie inside the file before its bytes are allocated.
    if (uint64_t(e.offset) + e.size > fileSize) BDT_FAIL(REACHED_EOF);
    std::string& block = blocks.emplace_back(e.size, '\0');
    in.clear();
    // Blocks are found by their own offsets and need not follow the order of the table.
    in.seekg(e.offset);
    if (!in.read(block.data(), e.size)) BDT_FAIL(REACHED_EOF);
  }
  return BDTError::NONE;
}
}  // namespace FileTypes
