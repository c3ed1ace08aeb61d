/*
 * Loads a big-endian FRES resource, lets its embedded files be looked up, extracted and replaced,
 * and writes it back. Loading keeps everything behind the header as one raw body and parses the
 * embedded-file entries and texture records on top of it. Writing puts out header and body first,
 * then lays those parsed entries over them at the positions they were read from. Loading also
 * fills fixedParts, the byte ranges that must not move, and replacement consults it before a file
 * changes size. A load therefore has to come before any of the other calls.
 */
#include "filetypes/bfres.h"

#include <algorithm>
#include <cstring>

#include "filetypes/internal/bytes.h"
#include "filetypes/internal/errors.h"
#include "filetypes/sarc.h"

namespace {
constexpr const char* kUnit = __FILE__;
// Adds up to 0x20 bytes of leading fields, 6 bytes for each of 12 groups and a 4-byte user
// pointer: 32 + 72 + 4 = 108. The body starts behind it, so a file position becomes a body index
// by subtracting this value: 0x100 is body[0x94].
constexpr uint32_t kHeaderSize = 0x6C;
constexpr uint32_t kFileGroup = 11;
constexpr uint32_t kTextureGroup = 1;

FRESError fail(FRESError err, int line) {
  FileTypes::detail::logEncountered("FRESError", fresErrorName(err), line, kUnit);
  return err;
}
// A macro, so that __LINE__ names the place of the failure. Its return leaves only the innermost
// function: inside the lambdas of load it ends the lambda, and load must still check the result.
#define FRES_FAIL(err) return fail(FRESError::err, __LINE__)

// A dictionary node of 16 bytes. Both offsets count from their own field, so for a node at p the
// name lies at p + 8 + nameOffset and the data at p + 12 + dataOffset.
struct Node {
  uint32_t search = 0;
  uint16_t left = 0;
  uint16_t right = 0;
  int32_t nameOffset = 0;
  int32_t dataOffset = 0;
};
bool readNode(std::istream& in, Node& n) {
  using FileTypes::detail::readBe;
  return readBe(in, n.search) && readBe(in, n.left) && readBe(in, n.right) && readBe(in, n.nameOffset) &&
         readBe(in, n.dataOffset);
}
// Does no bounds check: the caller must make sure that 16 bytes follow the given index.
Node nodeAt(const std::string& bytes, size_t at) {
  using FileTypes::detail::be16;
  using FileTypes::detail::be32;
  Node n;
  n.search = be32(&bytes[at]);
  n.left = be16(&bytes[at + 4]);
  n.right = be16(&bytes[at + 6]);
  n.nameOffset = static_cast<int32_t>(be32(&bytes[at + 8]));
  n.dataOffset = static_cast<int32_t>(be32(&bytes[at + 12]));
  return n;
}

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
// True when a texture record shares a byte with another record or another part.
bool recordsOverlap(const Ranges& records, const Ranges& others) {
  struct Part {
    uint64_t from, to;
    bool record;
  };
  std::vector<Part> parts;
  for (const auto& [from, to] : records) parts.push_back({from, to, true});
  for (const auto& [from, to] : others) parts.push_back({from, to, false});
  // With the parts in order of their start, one pass is enough: each part is compared only with
  // the furthest end seen so far. The order of equal starts does not matter, as the test below
  // catches a record on either side.
  std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.from < b.from; });
  uint64_t end = 0, recordEnd = 0;
  for (const Part& p : parts) {
    if (p.from >= p.to) continue;
    // After a record at 100 to 288, anything starting at 200 is a clash. Two parts that are not
    // records may overlap each other, which is why the two ends are tracked separately.
    if (p.from < recordEnd || (p.record && p.from < end)) return true;
    end = std::max(end, p.to);
    if (p.record) recordEnd = std::max(recordEnd, p.to);
  }
  return false;
}
}  // namespace

const char* fresErrorName(FRESError err) {
  // There is no default case, so a compiler can warn when a new enumerator lacks a name; values
  // outside the enum reach the return below.
  switch (err) {
    case FRESError::NONE: return "NONE";
    case FRESError::COULD_NOT_OPEN: return "COULD_NOT_OPEN";
    case FRESError::NOT_FRES: return "NOT_FRES";
    case FRESError::REACHED_EOF: return "REACHED_EOF";
    case FRESError::STRING_LEN_MISMATCH: return "STRING_LEN_MISMATCH";
    case FRESError::GROUP_IS_EMPTY: return "GROUP_IS_EMPTY";
    case FRESError::SUBFILE_ERROR: return "SUBFILE_ERROR";
    case FRESError::BAD_REPLACEMENT: return "BAD_REPLACEMENT";
  }
  return "UNKNOWN";
}

namespace FileTypes {
FRESError resFile::load(std::istream& in) {
  using detail::readBe;
  const uint64_t size = detail::streamSize(in);
  auto readHeader = [&]() -> FRESError {
    if (!in.read(magic, 4)) FRES_FAIL(REACHED_EOF);
    if (std::memcmp(magic, "FRES", 4) != 0) FRES_FAIL(NOT_FRES);
    // The chain stops at the first failed read, and its order is the order of the fields in the
    // file.
    bool ok = in.read(version, 4) && readBe(in, byteOrderMark) && readBe(in, headerLength) &&
              readBe(in, fileSize) && readBe(in, alignment) && readBe(in, fileNameOffset) &&
              readBe(in, stringTableLength) && readBe(in, stringTableOffset);
    for (int32_t& g : groupOffsets) ok = ok && readBe(in, g);
    for (uint16_t& c : groupCounts) ok = ok && readBe(in, c);
    ok = ok && readBe(in, userPointer);
    if (!ok) FRES_FAIL(REACHED_EOF);
    // The body runs from the header to the file size, which must lie inside the stream.
    if (fileSize < kHeaderSize || fileSize > size) FRES_FAIL(REACHED_EOF);
    return FRESError::NONE;
  };
  FT_PASS_ON(readHeader(), kUnit);
  // Rebuilt on each load, starting with the header.
  fixedParts.clear();
  fixedParts.emplace_back(0, kHeaderSize);

  // A dictionary at the group field's target: its length, count and nodes must lie in the file.
  auto openGroup = [&](uint32_t group, uint64_t& start, int32_t& count) -> bool {
    // A group offset counts from its own field. Group 1 has its field at 0x24, so an offset of
    // 0x48 leads to 0x6C, the first byte behind the header.
    const int64_t at = int64_t(0x20 + 4 * group) + groupOffsets[group];
    uint32_t length = 0;
    // The sign is tested first, as the cast would turn a negative position into a huge one. The 8
    // bytes are the length and the count.
    if (at < 0 || uint64_t(at) + 8 > fileSize) return false;
    // An earlier read may have left the stream in a failed state, in which seekg would do nothing.
    in.clear();
    in.seekg(at);
    if (!readBe(in, length) || !readBe(in, count)) return false;
    // The count leaves out the root node: 0x18 is the 8 bytes of length and count plus that
    // 16-byte root. Three entries thus need 24 + 48 = 72 bytes.
    if (count < 0 || uint64_t(at) + 0x18 + 16ull * uint64_t(count) > fileSize) return false;
    start = uint64_t(at);
    fixedParts.emplace_back(start, start + 0x18 + 16ull * uint64_t(count));
    return true;
  };

  // Kept apart from fixedParts because these ranges serve only the overlap check on texture
  // records.
  Ranges names;
  auto readFiles = [&]() -> FRESError {
    embeddedFiles.clear();
    // An empty group is not a failure: it is returned without a log entry, and the caller below
    // carries on with no embedded files.
    if (groupCounts[kFileGroup] == 0) return FRESError::GROUP_IS_EMPTY;
    uint64_t start = 0;
    int32_t count = 0;
    if (!openGroup(kFileGroup, start, count)) FRES_FAIL(REACHED_EOF);
    for (int32_t i = 0; i < count; ++i) {
      const uint64_t p = start + 0x18 + 16ull * uint64_t(i);
      Node node;
      in.seekg(static_cast<std::streamoff>(p));
      if (!readNode(in, node)) FRES_FAIL(REACHED_EOF);
      const int64_t nameAt = int64_t(p) + 8 + node.nameOffset;
      uint32_t length = 0;
      // The 4 bytes before the name hold its length, so a name cannot start earlier than that.
      if (nameAt < 4 || uint64_t(nameAt) >= fileSize) FRES_FAIL(REACHED_EOF);
      in.seekg(nameAt - 4);
      if (!readBe(in, length)) FRES_FAIL(REACHED_EOF);
      const std::string name = readCString(in, nameAt, true);
      in.clear();
      if (name.empty()) {
        detail::logEncountered("FRESError", fresErrorName(FRESError::REACHED_EOF), __LINE__, kUnit);
        detail::logPassedOn(__LINE__, kUnit);
        return FRESError::REACHED_EOF;
      }
      // The stored length must equal the number of bytes before the terminator: "env" needs a 3.
      if (name.size() != length) {
        detail::logEncountered("FRESError", fresErrorName(FRESError::STRING_LEN_MISMATCH), __LINE__, kUnit);
        detail::logPassedOn(__LINE__, kUnit);
        return FRESError::STRING_LEN_MISMATCH;
      }
      const int64_t h = int64_t(p) + 12 + node.dataOffset;
      FRESEmbeddedFile file;
      // Both sides of the first comparison are signed 64-bit after conversion, so a negative
      // position is caught here too.
      if (h < kHeaderSize || uint64_t(h) + 8 > fileSize) FRES_FAIL(REACHED_EOF);
      in.seekg(h);
      file.name = name;
      file.headerPosition = static_cast<uint32_t>(h);
      if (!readBe(in, file.relativeOffset) || !readBe(in, file.size)) FRES_FAIL(REACHED_EOF);
      // The data must lie inside the body.
      const int64_t data = h + file.relativeOffset;
      if (data < kHeaderSize || uint64_t(data) + file.size > fileSize) FRES_FAIL(REACHED_EOF);
      // The file's 8-byte header must stay put, but its data is left out of the list, since
      // replaceFileData may move it.
      fixedParts.emplace_back(uint64_t(h), uint64_t(h) + 8);
      // Covers the length word and the terminator as well: a 3-byte name at 500 takes up 496 to
      // 504.
      names.emplace_back(uint64_t(nameAt) - 4, uint64_t(nameAt) + length + 1);
      embeddedFiles.push_back(std::move(file));
    }
    return FRESError::NONE;
  };
  if (const FRESError err = readFiles(); err != FRESError::NONE && err != FRESError::GROUP_IS_EMPTY) {
    ::logEncountered("std::get<FRESError>(readFiles)", __LINE__, kUnit);
    return err;
  }

  // The header check made sure that fileSize is at least the header size, so this cannot wrap.
  // Stream bytes behind fileSize are not kept.
  std::string bytes(fileSize - kHeaderSize, '\0');
  in.clear();
  in.seekg(kHeaderSize);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) FRES_FAIL(REACHED_EOF);
  body = std::move(bytes);

  textures.clear();
  Ranges records;
  if (groupCounts[kTextureGroup] != 0) {
    uint64_t start = 0;
    int32_t count = 0;
    if (!openGroup(kTextureGroup, start, count)) FRES_FAIL(REACHED_EOF);
    // The positions are collected before any texture is read, because reading a texture moves the
    // stream away from the nodes.
    std::vector<uint64_t> positions;
    // One seek past the root is enough, as the nodes are read back to back.
    in.seekg(static_cast<std::streamoff>(start + 0x18));
    for (int32_t i = 0; i < count; ++i) {
      Node node;
      const uint64_t p = start + 0x18 + 16ull * uint64_t(i);
      if (!readNode(in, node)) FRES_FAIL(REACHED_EOF);
      // Widening through int64_t makes negative offsets work by wraparound: 1000 with -200 gives
      // 800. A result below zero becomes huge and fails the check against fileSize.
      positions.push_back(p + 12 + uint64_t(int64_t(node.dataOffset)));
    }
    for (uint64_t at : positions) {
      textures.emplace_back();
      in.clear();
      if (at >= fileSize) {
        detail::logEncountered("FRESError", fresErrorName(FRESError::REACHED_EOF), __LINE__, kUnit);
        detail::logPassedOn(__LINE__, kUnit);
        return FRESError::SUBFILE_ERROR;
      }
      in.seekg(static_cast<std::streamoff>(at));
      if (textures.back().read(in) != FTEXError::NONE) {
        detail::logPassedOn(__LINE__, kUnit);
        return FRESError::SUBFILE_ERROR;
      }
      const FTEX& t = textures.back();
      // Texture data written in place must lie in the body, not behind it.
      // (Mip data are read even where the stored offset is 0, so they too must lie in the body.)
      if (uint64_t(t.dataOffset.target) + t.imageData.size() > fileSize ||
          uint64_t(t.mipOffset.target) + t.mipData.size() > fileSize || at + 0xBC > fileSize) {
        detail::logEncountered("FRESError", fresErrorName(FRESError::REACHED_EOF), __LINE__, kUnit);
        detail::logPassedOn(__LINE__, kUnit);
        return FRESError::SUBFILE_ERROR;
      }
      records.emplace_back(at, at + 0xBC);
      fixedParts.emplace_back(uint64_t(t.dataOffset.target), uint64_t(t.dataOffset.target) + t.imageData.size());
      if (t.mipOffset.relative != 0)
        fixedParts.emplace_back(uint64_t(t.mipOffset.target), uint64_t(t.mipOffset.target) + t.mipData.size());
    }
  }
  // A record's fields are rewritten in place; over another part they would load back as
  // that part, and the next write would differ.
  Ranges others = fixedParts;
  others.insert(others.end(), names.begin(), names.end());
  if (recordsOverlap(records, others)) FRES_FAIL(SUBFILE_ERROR);
  // The records join only after the check; in the list any earlier, each would clash with itself.
  fixedParts.insert(fixedParts.end(), records.begin(), records.end());
  // The string table stays out of that check: the names read from it were checked one by one.
  if (stringTableOffset != 0) {
    // 0x1C is the position of the stringTableOffset field, from which the offset counts.
    const int64_t at = 0x1C + int64_t(stringTableOffset);
    if (at >= 0) fixedParts.emplace_back(uint64_t(at), uint64_t(at) + stringTableLength);
  }
  return FRESError::NONE;
}

// Needs a seekable stream, since the header and body are written in full and then patched in
// place. The stream position afterwards is not the end of the file.
FRESError resFile::write(std::ostream& out) {
  using detail::writeBe16;
  using detail::writeBe32;
  out.seekp(0);
  out.write(magic, 4);
  out.write(version, 4);
  writeBe16(out, byteOrderMark);
  writeBe16(out, headerLength);
  writeBe32(out, fileSize);
  writeBe32(out, alignment);
  writeBe32(out, static_cast<uint32_t>(fileNameOffset));
  writeBe32(out, stringTableLength);
  writeBe32(out, static_cast<uint32_t>(stringTableOffset));
  for (int32_t g : groupOffsets) writeBe32(out, static_cast<uint32_t>(g));
  for (uint16_t c : groupCounts) writeBe16(out, c);
  writeBe32(out, userPointer);
  out.write(body.data(), static_cast<std::streamsize>(body.size()));
  // Taken before the patches below move the write position. A body of 0x1000 bytes gives 0x106C.
  const uint32_t newSize = static_cast<uint32_t>(out.tellp());
  // Each embedded-file header goes back where it was read.
  for (const FRESEmbeddedFile& f : embeddedFiles) {
    out.seekp(f.headerPosition);
    writeBe32(out, static_cast<uint32_t>(f.relativeOffset));
    writeBe32(out, f.size);
  }
  // Replaces the size written above, which is still the loaded one. The fileSize member itself is
  // not changed.
  out.seekp(12);
  writeBe32(out, newSize);
  // Comes after the body so that edited textures overwrite the bytes kept from loading. Their
  // positions still hold, because replaceFileData refuses to move a record.
  for (FTEX& t : textures) {
    out.seekp(t.filePosition);
    if (t.write(out) != FTEXError::NONE) {
      detail::logPassedOn(__LINE__, kUnit);
      return FRESError::SUBFILE_ERROR;
    }
  }
  return FRESError::NONE;
}

// Walks the dictionary's bit tree and returns an entry index that leaves out the root, or -1 for a
// bad dictionary or a walk that ends at the root. It never compares the name itself, so a name
// that is not in the dictionary can still yield an index.
int32_t resFile::searchDictionary(const std::string& name) const {
  // 0x4C is the offset field of group 11, 0x20 + 4 * 11; subtracting the header size turns the
  // position into a body index.
  const int64_t groupAt = int64_t(groupOffsets[kFileGroup]) + 0x4C - kHeaderSize;
  if (groupAt < 0 || uint64_t(groupAt) + 8 > body.size()) return -1;
  const int32_t count = static_cast<int32_t>(detail::be32(&body[groupAt + 4]));
  if (count < 0 || uint64_t(groupAt) + 8 + 16ull * (uint64_t(count) + 1) > body.size()) return -1;
  auto node = [&](uint32_t k) { return nodeAt(body, size_t(groupAt + 8 + 16 * int64_t(k))); };
  uint32_t previous = node(0).search;
  uint32_t current = node(0).left;
  for (int32_t steps = 0; steps <= count + 1; ++steps) {
    // Has to come before the node is read, as nodeAt does not check its index.
    if (current > uint32_t(count)) return -1;
    const Node n = node(current);
    // Search values shrink on the way down. One that does not shrink marks a link back up the
    // tree, and that node is the result.
    if (n.search >= previous) break;
    // The low three bits give the bit and the rest the byte: 13 means bit 5 of byte 1. Bytes
    // beyond the end of the name count as zero.
    const uint32_t byte = n.search >> 3;
    const bool bit = byte < name.size() && ((static_cast<unsigned char>(name[byte]) >> (n.search & 7)) & 1);
    previous = n.search;
    current = bit ? n.right : n.left;
  }
  return int32_t(current) - 1;
}

// Takes the first entry with this name if there are duplicates. On failure, out is left as it was.
bool resFile::embeddedFileData(const std::string& name, std::string& out) const {
  for (const FRESEmbeddedFile& f : embeddedFiles) {
    if (f.name != name) continue;
    const uint64_t at = f.dataPosition() - kHeaderSize;
    if (at + f.size > body.size()) return false;
    out = body.substr(at, f.size);
    return true;
  }
  return false;
}

FRESError resFile::replaceEmbeddedFile(const std::string& name, std::stringstream& data) {
  // The bit search compares no name; the entry written is the one extraction read, the
  // first of that name, which is also what the search finds in a well-formed dictionary.
  for (uint32_t i = 0; i < embeddedFiles.size(); ++i)
    if (embeddedFiles[i].name == name) {
      FT_PASS_ON(replaceFileData(i, data), kUnit);
      return FRESError::NONE;
    }
  FRES_FAIL(BAD_REPLACEMENT);
}

// Exchanges the bytes inside the body; write later puts the changed offsets and sizes into the
// file. Every check comes before the first change, so a refused replacement leaves the resource as
// it was.
FRESError resFile::replaceFileData(uint32_t index, std::stringstream& data) {
  if (index >= embeddedFiles.size()) FRES_FAIL(BAD_REPLACEMENT);
  const std::string bytes = data.str();
  FRESEmbeddedFile& file = embeddedFiles[index];
  const uint64_t start = file.dataPosition();
  const uint64_t end = start + file.size;
  if (end - kHeaderSize > body.size()) FRES_FAIL(BAD_REPLACEMENT);
  // With equal sizes nothing moves and these checks can be skipped. Otherwise, for a file at 1000
  // to 1200, a fixed part starting at 1300 rules the change out, and so does one from 1100 to
  // 1250.
  if (bytes.size() != file.size) {
    // Only embedded-file data may lie behind a file that changes size: it moves along.
    for (const auto& [from, to] : fixedParts)
      if (from >= end || (to > end && from >= start)) FRES_FAIL(BAD_REPLACEMENT);
    // Sizes and offsets are 32 bits wide in the file, so the sum is done in 64 bits. The old size
    // is subtracted first, which cannot go below zero after the check against the body.
    if (bytes.size() > 0xFFFFFFFFull || body.size() - file.size + bytes.size() + kHeaderSize > 0xFFFFFFFFull)
      FRES_FAIL(BAD_REPLACEMENT);
    const int64_t diff = int64_t(bytes.size()) - int64_t(file.size);
    // The headers stay in place, so a moved file needs the full difference added to its relative
    // offset. If a file at 1000 grows from 200 to 260 bytes, one at 1200 gets 60 more.
    for (FRESEmbeddedFile& other : embeddedFiles)
      if (&other != &file && other.dataPosition() >= end) other.relativeOffset += static_cast<int32_t>(diff);
  }
  body.replace(start - kHeaderSize, file.size, bytes);
  // Set only after the body has changed, because the replacement needs the old size to know how
  // much to cut out.
  file.size = static_cast<uint32_t>(bytes.size());
  return FRESError::NONE;
}
}  // namespace FileTypes
