// MSBP message project files: the LMS container (magic "MsgPrjBn") with twelve sections in
// a fixed order describing colours, attributes, tags, styles and source files behind the
// message files. Read completely and written back; nothing edits them.
#pragma once
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "filetypes/filetype.h"
#include "filetypes/shared/lms.h"
#include "filetypes/shared/streams.h"

class CLR1 : public SectionHeader {
 public:
  // A failed read comes back as an LMSError, whereas write returns nothing, so a failed write
  // shows only in the state of the stream.
  LMSError read(std::istream& in) override;
  void write(std::ostream& out) override;
  std::vector<RGBA8> colors;
  uint32_t count = 0;
};

class CLB1 : public LabelSection {
 public:
  // CLB1, ALB1 and SLB1 differ in the tag they hand to the base class; reading and writing are
  // inherited.
  CLB1() : LabelSection("CLB1") {}
};
class ALB1 : public LabelSection {
 public:
  ALB1() : LabelSection("ALB1") {}
};
class SLB1 : public LabelSection {
 public:
  SLB1() : LabelSection("SLB1") {}
};

// Fields of one, one, two and four bytes: 8 bytes without gaps under the usual alignment.
struct AttributeInfo {
  uint8_t type = 0;
  uint8_t reserved = 0;
  uint16_t listIndex = 0;
  uint32_t offset = 0;
};

class ATI2 : public SectionHeader {
 public:
  LMSError read(std::istream& in) override;
  void write(std::ostream& out) override;
  std::vector<AttributeInfo> attributes;
  uint32_t count = 0;
};

struct AttributeList {
  // The count, the offsets and the strings are separate members: changing items updates neither
  // itemCount nor itemOffsets.
  uint32_t itemCount = 0;
  std::vector<uint32_t> itemOffsets;
  std::vector<std::string> items;
};

class ALI2 : public SectionHeader {
 public:
  LMSError read(std::istream& in) override;
  void write(std::ostream& out) override;
  std::vector<AttributeList> lists;
  uint32_t count = 0;
  std::vector<uint32_t> listOffsets;
};

struct TagEntry {
  uint16_t indexCount = 0;
  std::vector<uint16_t> indexes;
  std::string name;
};

// TGG2 and TAG2 share one layout.
class TagTable : public SectionHeader {
 public:
  // Stores the pointer, not a copy of the text, so the tag must outlive the table. The string
  // literals passed by TGG2 and TAG2 last as long as the program.
  explicit TagTable(const char* tag) : tag(tag) {}
  LMSError read(std::istream& in) override;
  void write(std::ostream& out) override;
  std::vector<TagEntry> entries;
  // Sixteen bits, unlike the 32-bit counts of CLR1 and ATI2, so at most 65535 entries can be
  // stated here.
  uint16_t count = 0;
  uint16_t reserved = 0;
  std::vector<uint32_t> offsets;

 private:
  const char* tag;
};
class TGG2 : public TagTable {
 public:
  TGG2() : TagTable("TGG2") {}
};
class TAG2 : public TagTable {
 public:
  TAG2() : TagTable("TAG2") {}
};

struct TagParameter {
  uint8_t type = 0;
  std::string name;
  uint8_t pad = 0;
  uint16_t itemCount = 0;
  std::vector<uint16_t> items;
};

class TGP2 : public SectionHeader {
 public:
  LMSError read(std::istream& in) override;
  void write(std::ostream& out) override;
  std::vector<TagParameter> parameters;
  uint16_t count = 0;
  uint16_t reserved = 0;
  std::vector<uint32_t> offsets;
};

class TGL2 : public SectionHeader {
 public:
  LMSError read(std::istream& in) override;
  void write(std::ostream& out) override;
  std::vector<std::string> names;
  uint16_t count = 0;
  uint16_t reserved = 0;
  std::vector<uint32_t> offsets;
};

struct Style {
  // The braces zero the array, so a default Style holds four zeros in 16 bytes.
  uint32_t values[4]{};
};

class SYL3 : public SectionHeader {
 public:
  LMSError read(std::istream& in) override;
  void write(std::ostream& out) override;
  std::vector<Style> styles;
  uint32_t count = 0;
};

class CTI1 : public SectionHeader {
 public:
  LMSError read(std::istream& in) override;
  void write(std::ostream& out) override;
  std::vector<std::string> names;
  uint32_t count = 0;
  std::vector<uint32_t> offsets;
};

namespace FileTypes {
// The sections are held by value and live exactly as long as this object, so a pointer to one of
// them must not be kept beyond it.
class MSBPFile final : public FileType {
 public:
  CLB1 colorLabels;
  CLR1 colors;
  ALB1 attributeLabels;
  ATI2 attributes;
  ALI2 attributeLists;
  TGG2 tagGroups;
  TAG2 tags;
  TGP2 tagParameters;
  TGL2 tagLists;
  SLB1 styleLabels;
  SYL3 styles;
  CTI1 sourceFiles;
  FileHeader header;

  LMSError load(std::istream& in);
  LMSError write(std::ostream& out);
  void initEmpty() override;

 private:
  // Base-class pointers let one loop call the virtual read or write on sections of different
  // types. They are raw pointers: dropping the returned vector frees nothing.
  std::vector<SectionHeader*> inFileOrder();
};
}  // namespace FileTypes
