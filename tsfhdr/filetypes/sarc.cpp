/*
 * Unpacks an archive into a map from member name to bytes and lays such a map out as an archive
 * again. Loading reads the headers and the node table, takes the whole data block into memory,
 * then checks every node's name and hash before copying its bytes out. Writing takes its members
 * from the map alone: a first pass computes nodes, names and offsets, and a second emits them.
 * Both passes walk the map in the same order, which is also the hash order of the node table.
 */
#include "filetypes/sarc.h"

#include <cstring>
#include <unordered_map>

#include "filetypes/elf.h"
#include "filetypes/internal/bytes.h"
#include "filetypes/internal/errors.h"
#include "utility/file.h"

namespace {
constexpr const char* kUnit = __FILE__;

SARCError fail(SARCError err, int line) {
  FileTypes::detail::logEncountered("SARCError", sarcErrorName(err), line, kUnit);
  return err;
}
// A macro, so that __LINE__ is the line of the failing check and the return leaves the calling
// function.
#define SARC_FAIL(err) return fail(SARCError::err, __LINE__)

// Looks up the alignment by what follows the first dot, or by the whole name if it has none. The
// result 0 means no alignment: the member goes directly behind the previous one.
uint32_t alignmentFor(const std::string& name, const std::string& bytes) {
  static const std::unordered_map<std::string, uint32_t> table = {
      {"bflan", 4}, {"bflyt", 4}, {"szs", 8192}, {"sarc", 8192}, {"bfres", 8192}, {"sharcfb", 8192},
  };
  const size_t dot = name.find('.');
  std::string ext = dot == std::string::npos ? name : name.substr(dot + 1);
  // A key may carry its terminating NUL, which would keep the extension from matching the table.
  if (!ext.empty() && ext.back() == '\0') ext.pop_back();
  if (auto it = table.find(ext); it != table.end()) return it->second;
  // These files state their own alignment in a trailer: the last 40 bytes begin with FLIM, and a
  // big-endian 16-bit value stands 8 bytes before the end. The size test keeps both reads inside
  // the data.
  if (ext == "bflim" && bytes.size() >= 40 && bytes.compare(bytes.size() - 40, 4, "FLIM") == 0)
    return FileTypes::detail::be16(bytes.data() + bytes.size() - 8);
  return 0;
}
}  // namespace

const char* sarcErrorName(SARCError err) {
  switch (err) {
    case SARCError::NONE: return "NONE";
    case SARCError::COULD_NOT_OPEN: return "COULD_NOT_OPEN";
    case SARCError::NOT_SARC: return "NOT_SARC";
    case SARCError::UNKNOWN_VERSION: return "UNKNOWN_VERSION";
    case SARCError::REACHED_EOF: return "REACHED_EOF";
    case SARCError::BAD_NODE_ATTR: return "BAD_NODE_ATTR";
    case SARCError::STRING_NOT_FOUND: return "STRING_NOT_FOUND";
    case SARCError::FILENAME_HASH_MISMATCH: return "FILENAME_HASH_MISMATCH";
    case SARCError::UNEXPECTED_VALUE: return "UNEXPECTED_VALUE";
  }
  // Reached for a value outside the enumerators. Without a default label in the switch, compilers
  // can warn when a new enumerator has no case.
  return "UNKNOWN";
}

// Arithmetic wraps at 32 bits. With key 101, "ab" gives 97 * 101 + 98 = 9895. Because hashing
// stops at a NUL, a name hashes the same with or without its terminator, which write depends on.
uint32_t sarcNameHash(const std::string& name, uint32_t key) {
  uint32_t h = 0;
  for (char c : name) {
    if (c == '\0') break;
    // Going through int8_t makes the result independent of whether char is signed on the platform:
    // byte 0xFF subtracts 1 and does not add 255.
    h = h * key + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
  }
  return h;
}

std::string readCString(std::istream& in, int64_t offset, bool stripNull) {
  // An earlier read may have left the end-of-file or fail flag set, which would make the reads
  // below fail.
  in.clear();
  in.seekg(offset, std::ios::beg);
  std::string result;
  char c;
  while (true) {
    if (!in.get(c)) return {};
    result += c;
    if (c == '\0') break;
  }
  // With stripNull, an empty string and a failed read look the same to the caller; without it, an
  // empty string comes back as a single NUL.
  if (stripNull) result.pop_back();
  return result;
}

namespace FileTypes {
// A new object is a valid empty archive, so members can be added and written without a load.
SARCFile::SARCFile() { initEmpty(); }

void SARCFile::initEmpty() {
  header = {};
  std::memcpy(header.magic, "SARC", 4);
  header.headerSize = 0x14;
  header.byteOrderMark = 0xFEFF;
  header.version = 0x0100;
  fatHeader = {};
  std::memcpy(fatHeader.magic, "SFAT", 4);
  fatHeader.headerSize = 0x0C;
  // Must equal the key in SARCNameOrder, or the map order would no longer be the hash order of the
  // node table. Load rejects other keys for that reason too.
  fatHeader.hashKey = 101;
  fntHeader = {};
  std::memcpy(fntHeader.magic, "SFNT", 4);
  fntHeader.headerSize = 8;
  nodes.clear();
  names.clear();
  files.clear();
}

// Nodes, names and files are added to, not replaced, so they must be empty beforehand, as after
// construction or initEmpty.
SARCError SARCFile::load(std::istream& in) {
  using detail::readBe;
  in.seekg(0);
  if (!in.read(header.magic, 4) || !readBe(in, header.headerSize) ||
      !readBe(in, header.byteOrderMark) || !readBe(in, header.fileSize) ||
      !readBe(in, header.dataOffset) || !readBe(in, header.version) || !readBe(in, header.reserved))
    SARC_FAIL(REACHED_EOF);
  if (std::memcmp(header.magic, "SARC", 4) != 0) SARC_FAIL(NOT_SARC);
  if (header.headerSize != 0x14) SARC_FAIL(UNEXPECTED_VALUE);
  if (header.byteOrderMark != 0xFEFF) SARC_FAIL(UNEXPECTED_VALUE);
  if (header.version != 0x0100) SARC_FAIL(UNKNOWN_VERSION);
  if (header.reserved != 0) SARC_FAIL(UNEXPECTED_VALUE);

  if (!in.read(fatHeader.magic, 4) || !readBe(in, fatHeader.headerSize) ||
      !readBe(in, fatHeader.nodeCount) || !readBe(in, fatHeader.hashKey))
    SARC_FAIL(REACHED_EOF);
  if (std::memcmp(fatHeader.magic, "SFAT", 4) != 0 || fatHeader.headerSize != 0x0C ||
      fatHeader.hashKey != 101)
    SARC_FAIL(UNEXPECTED_VALUE);

  if (detail::bytesLeft(in) < uint64_t(fatHeader.nodeCount) * 16) SARC_FAIL(REACHED_EOF);
  nodes.reserve(fatHeader.nodeCount);
  for (uint32_t i = 0; i < fatHeader.nodeCount; ++i) {
    SFATNode node;
    if (!readBe(in, node.nameHash) || !readBe(in, node.attributes) || !readBe(in, node.dataStart) ||
        !readBe(in, node.dataEnd))
      SARC_FAIL(REACHED_EOF);
    nodes.push_back(node);
  }

  // Name offsets count from the end of this 8-byte header, so its start is remembered.
  const int64_t fntStart = in.tellg();
  if (!in.read(fntHeader.magic, 4) || !readBe(in, fntHeader.headerSize) ||
      !readBe(in, fntHeader.reserved))
    SARC_FAIL(REACHED_EOF);
  if (std::memcmp(fntHeader.magic, "SFNT", 4) != 0 || fntHeader.headerSize != 8 ||
      fntHeader.reserved != 0)
    SARC_FAIL(UNEXPECTED_VALUE);

  // The data block must lie inside the stream; the stated sizes come from the file.
  if (header.fileSize < header.dataOffset) SARC_FAIL(UNEXPECTED_VALUE);
  const uint64_t blockSize = header.fileSize - header.dataOffset;
  if (uint64_t(header.dataOffset) + blockSize > detail::streamSize(in)) SARC_FAIL(REACHED_EOF);
  std::string block(blockSize, '\0');
  in.seekg(header.dataOffset);
  if (!in.read(block.data(), std::streamsize(blockSize))) SARC_FAIL(REACHED_EOF);

  for (size_t i = 0; i < nodes.size(); ++i) {
    const SFATNode& node = nodes[i];
    // The high byte is 1, or for the members after the first of equal hash, 2, 3, ...
    uint32_t collision = 1;
    // Counts back over the neighbours with the same hash, so equal hashes must stand next to each
    // other: three of them carry 1, 2 and 3.
    for (size_t j = i; j > 0 && nodes[j - 1].nameHash == node.nameHash; --j) ++collision;
    if ((node.attributes >> 24) != collision) SARC_FAIL(BAD_NODE_ATTR);
    const std::string name =
        readCString(in, fntStart + 8 + 4 * int64_t(node.attributes & 0xFFFFFF), true);
    names.push_back(name);
    if (name.empty()) SARC_FAIL(REACHED_EOF);
    if (sarcNameHash(name, fatHeader.hashKey) != node.nameHash) SARC_FAIL(FILENAME_HASH_MISMATCH);
    // substr throws when its start lies beyond the end of the string, so this is turned into an
    // error code first.
    if (node.dataStart > block.size()) SARC_FAIL(REACHED_EOF);
    const uint32_t length = node.dataEnd - node.dataStart;
    if (!files.emplace(name, block.substr(node.dataStart, length)).second) {
      detail::logLine("The archive holds the member " + name + " twice");
      SARC_FAIL(UNEXPECTED_VALUE);
    }
  }
  return SARCError::NONE;
}

SARCError SARCFile::write(std::ostream& out) {
  using namespace detail;
  if (files.size() > kMaxSarcMembers) {
    logLine("An archive holds at most " + std::to_string(kMaxSarcMembers) + " members, not " +
            std::to_string(files.size()));
    SARC_FAIL(UNEXPECTED_VALUE);
  }
  nodes.clear();
  names.clear();
  nodes.reserve(files.size());
  names.reserve(files.size());
  uint32_t nameBytes = 0, dataEnd = 0;
  for (const auto& [name, bytes] : files) {
    std::string nameZ = name;
    // The file needs terminated names, while load stores keys without the NUL; a key that already
    // ends in one gets no second.
    if (nameZ.empty() || nameZ.back() != '\0') nameZ += '\0';
    SFATNode node;
    node.nameHash = sarcNameHash(nameZ, fatHeader.hashKey);
    uint32_t collision = 1;
    for (size_t j = nodes.size(); j > 0 && nodes[j - 1].nameHash == node.nameHash; --j) ++collision;
    // The collision number has just the high 8 bits of the attributes.
    if (collision > 0xFF) {
      logLine("More than 255 members of the archive share the name hash of " + name);
      SARC_FAIL(UNEXPECTED_VALUE);
    }
    // The name starts at the next multiple of four. After a first name of 6 bytes the second has
    // offset 2, that is byte 8. This must agree with the padding put out behind each name below.
    node.attributes = (collision << 24) | (((nameBytes + 3) / 4) & 0xFFFFFF);
    nameBytes = ((nameBytes + 3) & ~3u) + static_cast<uint32_t>(nameZ.size());
    const uint32_t align = alignmentFor(name, bytes);
    // With alignment 8192, a member after 100 bytes of data starts at 8192. Offsets are relative
    // to the data block.
    if (align != 0 && dataEnd % align != 0) dataEnd += align - dataEnd % align;
    node.dataStart = dataEnd;
    dataEnd += static_cast<uint32_t>(bytes.size());
    node.dataEnd = dataEnd;
    nodes.push_back(node);
    names.push_back(std::move(nameZ));
  }
  fatHeader.nodeCount = static_cast<uint16_t>(nodes.size());
  // The 0x28 bytes are the three headers, 20 + 12 + 8. Two nodes and 14 name bytes give 40 + 32 +
  // 16 = 88.
  const uint32_t tableEnd = 0x28 + 16 * fatHeader.nodeCount + ((nameBytes + 3) & ~3u);
  // Rounds up to a multiple of 8192, so 88 becomes 8192. As this is the largest alignment in the
  // table, members aligned within the block are aligned in the file as well.
  header.dataOffset = (tableEnd + 0x1FFF) & ~0x1FFFu;
  header.fileSize = header.dataOffset + dataEnd;

  out.write(header.magic, 4);
  writeBe16(out, header.headerSize);
  writeBe16(out, header.byteOrderMark);
  writeBe32(out, header.fileSize);
  writeBe32(out, header.dataOffset);
  writeBe16(out, header.version);
  writeBe16(out, header.reserved);
  out.write(fatHeader.magic, 4);
  writeBe16(out, fatHeader.headerSize);
  writeBe16(out, fatHeader.nodeCount);
  writeBe32(out, fatHeader.hashKey);
  for (const SFATNode& node : nodes) {
    writeBe32(out, node.nameHash);
    writeBe32(out, node.attributes);
    writeBe32(out, node.dataStart);
    writeBe32(out, node.dataEnd);
  }
  out.write(fntHeader.magic, 4);
  writeBe16(out, fntHeader.headerSize);
  writeBe16(out, fntHeader.reserved);
  for (const std::string& name : names) {
    out.write(name.data(), std::streamsize(name.size()));
    padToLength(out, 4, '\0');
  }
  size_t i = 0;
  for (const auto& [name, bytes] : files) {
    // Fills the gap before the data block and those that alignment leaves between members. The
    // counter matches nodes to members because the map has not changed since the first pass.
    seekOrPad(out, int64_t(header.dataOffset) + nodes[i++].dataStart);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  // Without members the file still spans its stated size, so it reloads.
  if (files.empty()) seekOrPad(out, header.fileSize);
  return SARCError::NONE;
}

// The pointer leads into the map, so the caller can edit the bytes in place until the member is
// erased. Keys compare by all their bytes: a name with a trailing NUL does not find one stored
// without it.
std::string* SARCFile::getFile(const std::string& name) {
  auto it = files.find(name);
  return it == files.end() ? nullptr : &it->second;
}
}  // namespace FileTypes
