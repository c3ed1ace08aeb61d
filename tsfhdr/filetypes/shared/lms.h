// The LMS container shared by message files (MSBT) and message project files (MSBP): a
// 32-byte file header, then sections of a 16-byte header and a body padded with 0xAB to 16
// bytes. Label sections hold their labels in a hash table.
#pragma once
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

enum struct [[nodiscard]] LMSError {
  NONE = 0,
  REACHED_EOF = 1,
  COULD_NOT_OPEN = 2,
  NOT_MSBT = 3,
  NOT_MSBP = 4,
  UNKNOWN_VERSION = 5,
  UNEXPECTED_VALUE = 6,
  UNKNOWN_SECTION = 7,
};
const char* lmsErrorName(LMSError err);
// Logs "Encountered LMSError::<NAME> on line <line> of <unit>" and returns the value.
LMSError logLmsError(LMSError err, int line, const char* unit);
#define LMS_FAIL_IN(err, unit) return logLmsError(LMSError::err, __LINE__, unit)
// Section header and magic check at the start of a section's read; failures are logged.
#define LMS_READ_FRAME(in, tag, unit)                                              \
  do {                                                                             \
    if (const LMSError e_ = this->readFramed(in, tag, unit); e_ != LMSError::NONE) \
      return e_;                                                                   \
  } while (0)

// Skips to the next multiple of `alignment`, checking the skipped bytes against `pad` when
// given. Logs nothing; returns the enumeration's REACHED_EOF or UNEXPECTED_VALUE.
template <typename Error>
Error readPadding(std::istream& in, const uint32_t& alignment, const char* pad) {
  const auto pos = in.tellg();
  if (pos < 0) return Error::REACHED_EOF;
  if (alignment == 0 || uint64_t(pos) % alignment == 0) return Error::NONE;
  const uint32_t count = alignment - uint32_t(uint64_t(pos) % alignment);
  for (uint32_t i = 0; i < count; ++i) {
    char c;
    if (!in.get(c)) return Error::REACHED_EOF;
    if (pad != nullptr && c != *pad) return Error::UNEXPECTED_VALUE;
  }
  return Error::NONE;
}

// h = h * 1170 + byte (signed byte) over every byte of the label.
uint32_t lmsLabelHash(const std::string& label);

class FileHeader {
 public:
  virtual ~FileHeader() = default;
  virtual LMSError read(std::istream& in);
  virtual void write(std::ostream& out) const;

  char magic[8]{};
  uint16_t byteOrderMark = 0;
  uint16_t reserved1 = 0;
  uint8_t encoding = 0;
  uint8_t version = 0;
  uint16_t sectionCount = 0;
  uint16_t reserved2 = 0;
  uint32_t fileSize = 0;
  uint8_t padding[10]{};
};

class SectionHeader {
 public:
  virtual ~SectionHeader() = default;
  virtual LMSError read(std::istream& in);
  virtual void write(std::ostream& out);

  char magic[4]{};
  uint32_t size = 0;
  uint8_t padding[8]{};

 protected:
  // Section header, then the magic compared with `expected`.
  LMSError readFramed(std::istream& in, const char* expected, const char* unit);
};

struct LabelEntry {
  uint32_t slot = 0;
  uint8_t length = 0;
  std::string name;
  uint32_t index = 0;
};

struct LabelSlot {
  uint32_t labelCount = 0;
  uint32_t labelOffset = 0;
  std::vector<LabelEntry> labels;
};

class HashTable {
 public:
  virtual ~HashTable() = default;
  virtual LMSError read(std::istream& in);
  // Slot offsets recomputed, each slot's labels ordered by item index.
  virtual void write(std::ostream& out);
  // Bytes that write() produces.
  uint32_t byteSize() const;

  uint32_t slotCount = 0;
  std::vector<LabelSlot> slots;
};

// A label section: the section header, then a hash table, then the 0xAB padding.
class LabelSection : public SectionHeader, public HashTable {
 public:
  explicit LabelSection(const char* tag);
  LMSError read(std::istream& in) override;
  void write(std::ostream& out) override;

 private:
  const char* tag;
};
