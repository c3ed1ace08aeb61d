// MSBT message files: labelled messages, each an attribute record, a style value and a
// UTF-16 text, on the LMS container. load reads the four sections in whatever order the file
// has them and joins them into one map by label; write rebuilds every section, size and
// offset from that map, in the order label, attribute, style, text.
#pragma once
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "filetypes/filetype.h"
#include "filetypes/shared/lms.h"

// Byte-swaps every code unit in place unless the order is 1 (host order).
void swapTextEndian(const uint32_t& byteOrder, std::u16string& text);

struct Attributes {
  uint8_t attr0 = 0;
  uint8_t attr1 = 0;
  uint8_t attr2 = 0;
  uint8_t attr3 = 3;
  uint16_t attr4 = 0;
  uint16_t attr5 = 0;
  uint8_t attr6 = 0xFF;
  uint8_t attr7 = 0;
  uint8_t attr8 = 0;
  uint8_t attr9 = 0;
  uint16_t attr10 = 0;
  uint8_t attr11 = 0;
  uint32_t attr12 = 0;
  uint32_t attr13 = 0;
};

struct TXT2Entry {
  uint32_t offset = 0;
  uint32_t end = 0;
  std::u16string text;
};

class LBL1 : public LabelSection {
 public:
  LBL1() : LabelSection("LBL1") {}
};

class ATR1 : public SectionHeader {
 public:
  LMSError read(std::istream& in) override;
  void write(std::ostream& out) override;
  std::vector<Attributes> entries;
  uint32_t entryCount = 0;
  uint32_t entrySize = 0;
  // Bytes of the section after the records (other tools keep attribute strings there),
  // written back behind them.
  std::string trailing;
};

class TSY1 : public SectionHeader {
 public:
  LMSError read(std::istream& in) override;
  void write(std::ostream& out) override;
  std::vector<uint32_t> values;
};

class TXT2 : public SectionHeader {
 public:
  LMSError read(std::istream& in) override;
  void write(std::ostream& out) override;
  std::vector<TXT2Entry> entries;
  uint32_t entryCount = 0;
};

struct MSBTMessage {
  LabelEntry label;
  Attributes attributes;
  uint32_t style = 0;
  TXT2Entry text;
};

namespace FileTypes {
class MSBTFile final : public FileType {
 public:
  std::unordered_map<std::string, MSBTMessage> messages;
  FileHeader header;
  LBL1 labels;
  ATR1 attributes;
  TSY1 styles;
  TXT2 texts;

  LMSError load(std::istream& in);
  // Messages that edits created through messages[label] (not through addMessage) are given
  // their label and placed behind the others; indices are made consecutive.
  LMSError write(std::ostream& out);
  void initEmpty() override;
  // A label the file already holds keeps its index; only its content changes.
  MSBTMessage* addMessage(const std::string& label, const Attributes& attributes,
                          const uint32_t& style, const std::u16string& text);
};
}  // namespace FileTypes
