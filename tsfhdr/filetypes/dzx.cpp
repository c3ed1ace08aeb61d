/*
 * Reads a chunked stage or room file into tagged lists of raw entries and lays it out again from
 * those lists. Loading follows the absolute offsets in each 12-byte chunk header, and layered tags
 * are reduced to a plain tag plus a layer number, the form the query and add methods expect.
 * Writing goes over the chunks twice: headers first with room left for the data offset, then the
 * data, patching each header once its position is known. Offsets count from the start of the
 * stream, so a file has to begin there.
 */
#include "filetypes/dzx.h"

#include <cstring>
#include <map>

#include "filetypes/elf.h"
#include "filetypes/internal/bytes.h"
#include "filetypes/internal/errors.h"
#include "utility/file.h"

namespace {
constexpr const char* kUnit = __FILE__;

DZXError fail(DZXError err, int line) {
  FileTypes::detail::logEncountered("DZXError", dzxErrorName(err), line, kUnit);
  return err;
}
#define DZX_FAIL(err) return fail(DZXError::err, __LINE__)

// The two RTBL_ names are not tags found on disk. They give the sizes of the parts an RTBL entry
// points to: an 8-byte sub-entry and one byte for each item of its list.
const std::map<std::string, uint32_t> chunkEntrySizes = {
    {"SCOB", 36}, {"ACTR", 32}, {"TRES", 32}, {"PLYR", 32}, {"SCLS", 12}, {"STAG", 20},
    {"FILI", 8},  {"SHIP", 16}, {"RTBL", 4},  {"RTBL_SubEntry", 8}, {"RTBL_AdjacentRoom", 1},
    {"RPAT", 12}, {"RPPN", 16}, {"TGOB", 32}, {"TGSC", 36}, {"DOOR", 36}, {"TGDR", 36},
    {"EVNT", 24}, {"2DMA", 56}, {"MULT", 12}, {"FLOR", 20}, {"LBNK", 1},  {"SOND", 28},
    {"RCAM", 20}, {"RARO", 20}, {"DMAP", 16}, {"EnvR", 8},  {"Colo", 12}, {"Pale", 108},
    {"Virt", 56}, {"LGHT", 28}, {"LGTV", 28}, {"MECO", 2},  {"MEMA", 4},  {"PATH", 12},
    {"PPNT", 16}, {"CAMR", 20}, {"AROB", 20},
};

const std::map<char, uint32_t> layerCharToNum = {
    {'0', 0}, {'1', 1}, {'2', 2}, {'3', 3}, {'4', 4},  {'5', 5},
    {'6', 6}, {'7', 7}, {'8', 8}, {'9', 9}, {'a', 10}, {'b', 11},
};

bool isLayered(const std::string& plain) { return plain == "ACTR" || plain == "SCOB" || plain == "TRES"; }

// Turns the plain tag back into its stored form: ACTR on layer 10 becomes ACTa, and without a
// layer it stays ACTR.
std::string diskTag(const DZXChunk& chunk) {
  std::string tag = chunk.type;
  if (chunk.layer != DZX_NO_LAYER && isLayered(tag) && chunk.layer < 12)
    tag[3] = "0123456789ab"[chunk.layer];
  return tag;
}

DZXError readChunk(std::istream& in, uint32_t headerOffset, DZXChunk& chunk) {
  using FileTypes::detail::readBe;
  in.clear();
  in.seekg(headerOffset);
  chunk.offset = headerOffset;
  chunk.type.assign(4, '\0');
  if (!in.read(chunk.type.data(), 4)) DZX_FAIL(REACHED_EOF);
  if (!readBe(in, chunk.entryCount) || !readBe(in, chunk.dataOffset)) DZX_FAIL(REACHED_EOF);
  const std::string prefix = chunk.type.substr(0, 3);
  if (prefix == "TRE" || prefix == "ACT" || prefix == "SCO") {
    const char c = chunk.type[3];
    chunk.layer = DZX_NO_LAYER;
    // The layer character is tried before the plain letter. Case matters: SCOb is layer 11, while
    // SCOB has no layer.
    if (auto it = layerCharToNum.find(c); it != layerCharToNum.end()) {
      chunk.layer = it->second;
    } else if (!((prefix == "TRE" && c == 'S') || (prefix == "ACT" && c == 'R') ||
                 (prefix == "SCO" && c == 'B'))) {
      DZX_FAIL(UNKNOWN_LAYER_CHAR);
    }
    // The plain tag has to be in place before the size lookup, which knows no layered tags.
    chunk.type = prefix == "TRE" ? "TRES" : prefix == "ACT" ? "ACTR" : "SCOB";
  }
  const uint32_t size = dzxEntrySize(chunk.type);
  if (size == 0) DZX_FAIL(UNKNOWN_CHUNK);
  chunk.entrySize = size;
  const uint64_t fileSize = FileTypes::detail::streamSize(in);
  in.seekg(chunk.dataOffset);
  if (chunk.type != "RTBL") {
    // Checked in 64 bits before reserving, so a false count can neither wrap the sum nor ask for
    // more entries than the file could hold.
    if (uint64_t(chunk.dataOffset) + uint64_t(chunk.entryCount) * size > fileSize) DZX_FAIL(REACHED_EOF);
    chunk.entities.reserve(chunk.entryCount);
    for (uint32_t i = 0; i < chunk.entryCount; ++i) {
      DZXEntity& e = chunk.entities.emplace_back();
      e.data.resize(size);
      if (!in.read(e.data.data(), size)) DZX_FAIL(REACHED_EOF);
    }
    return DZXError::NONE;
  }
  if (uint64_t(chunk.dataOffset) + uint64_t(chunk.entryCount) * 4 > fileSize) DZX_FAIL(REACHED_EOF);
  for (uint32_t i = 0; i < chunk.entryCount; ++i) {
    DZXEntity e;
    // An RTBL entry is gathered from three places into one string: bytes 0-3 hold the pointer to
    // the sub-entry, 4-11 the sub-entry itself, and the list follows from 12. Byte 4 is the list
    // length and bytes 8-11 are the list's offset, so a list of 3 gives 15 bytes.
    e.data.resize(12);
    in.seekg(uint64_t(chunk.dataOffset) + 4 * uint64_t(i));
    if (!in.read(e.data.data(), 4)) DZX_FAIL(REACHED_EOF);
    in.seekg(FileTypes::detail::be32(e.data.data()));
    if (!in.read(e.data.data() + 4, 8)) DZX_FAIL(REACHED_EOF);
    const uint8_t k = static_cast<uint8_t>(e.data[4]);
    in.seekg(FileTypes::detail::be32(e.data.data() + 8));
    e.data.resize(12 + k);
    if (!in.read(e.data.data() + 12, k)) DZX_FAIL(REACHED_EOF);
    // RTBL entries differ in length, so this ends up as the size of the last one; write does not
    // use it for RTBL.
    chunk.entrySize = static_cast<uint32_t>(e.data.size());
    chunk.entities.push_back(std::move(e));
  }
  return DZXError::NONE;
}
}  // namespace

const char* dzxErrorName(DZXError err) {
  switch (err) {
    case DZXError::NONE: return "NONE";
    case DZXError::COULD_NOT_OPEN: return "COULD_NOT_OPEN";
    case DZXError::UNKNOWN_CHUNK: return "UNKNOWN_CHUNK";
    case DZXError::UNKNOWN_LAYER_CHAR: return "UNKNOWN_LAYER_CHAR";
    case DZXError::CHUNK_NO_ENTRIES: return "CHUNK_NO_ENTRIES";
    case DZXError::NO_CHUNKS: return "NO_CHUNKS";
    case DZXError::REACHED_EOF: return "REACHED_EOF";
    case DZXError::HEADER_DATA_NOT_LOADED: return "HEADER_DATA_NOT_LOADED";
    case DZXError::FILE_DATA_NOT_LOADED: return "FILE_DATA_NOT_LOADED";
  }
  return "UNKNOWN";
}

uint32_t dzxEntrySize(const std::string& tag) {
  const auto it = chunkEntrySizes.find(tag);
  return it == chunkEntrySizes.end() ? 0 : it->second;
}

namespace FileTypes {
DZXError DZXFile::load(std::istream& in) {
  if (!detail::readBe(in, chunkCount)) DZX_FAIL(REACHED_EOF);
  if (chunkCount == 0) DZX_FAIL(NO_CHUNKS);
  if (detail::streamSize(in) < 4 + uint64_t(chunkCount) * 12) DZX_FAIL(REACHED_EOF);
  for (uint32_t i = 0; i < chunkCount; ++i) {
    DZXChunk chunk;
    // Headers follow the 4-byte count at 12 bytes each, so the third one is at 28. A failure ends
    // the load but leaves the earlier chunks in the list.
    if (const DZXError err = readChunk(in, 4 + 12 * i, chunk); err != DZXError::NONE) {
      detail::logPassedOn(__LINE__, kUnit);
      return err;
    }
    chunks.push_back(std::move(chunk));
  }
  return DZXError::NONE;
}

DZXError DZXFile::write(std::ostream& out) {
  using detail::writeBe32;
  // Empty chunks are dropped from the object itself, not just from the output, and this must
  // happen before the count is taken.
  std::erase_if(chunks, [](const DZXChunk& c) { return c.entities.empty(); });
  chunkCount = static_cast<uint32_t>(chunks.size());
  if (chunkCount == 0) DZX_FAIL(NO_CHUNKS);
  writeBe32(out, chunkCount);
  for (DZXChunk& chunk : chunks) {
    chunk.offset = static_cast<uint32_t>(out.tellp());
    out.write(diskTag(chunk).data(), 4);
    writeBe32(out, static_cast<uint32_t>(chunk.entities.size()));
    // Leaves four zero bytes for the data offset, which is not known until the second pass.
    seekOrPad(out, 4, std::ios::cur);
  }
  for (DZXChunk& chunk : chunks) {
    padToLength(out, 4, char(0xFF));
    chunk.dataOffset = static_cast<uint32_t>(out.tellp());
    // The offset field comes after the 4-byte tag and the 4-byte count. After patching it, the
    // position has to return to the data start, or the entries would overwrite the headers.
    out.seekp(chunk.offset + 8);
    writeBe32(out, chunk.dataOffset);
    out.seekp(chunk.dataOffset);
    if (chunk.entities.empty()) DZX_FAIL(CHUNK_NO_ENTRIES);
    chunk.entryCount = static_cast<uint32_t>(chunk.entities.size());
    if (chunk.type != "RTBL") {
      for (const DZXEntity& e : chunk.entities) {
        // An entry always takes its chunk's size, so counts and offsets stay true.
        std::string bytes = e.data;
        // An entity fresh from addEntity has no data and comes out as zeros; longer data is cut.
        // The entity itself is not changed.
        bytes.resize(chunk.entrySize, '\0');
        out.write(bytes.data(), std::streamsize(bytes.size()));
      }
      continue;
    }
    const uint32_t n = chunk.entryCount;
    // The data is laid out as n pointers, n sub-entries of 8 bytes, then the lists. With two
    // entries at 0x100, the pointers are at 0x100 and 0x104, the sub-entries at 0x108 and 0x110,
    // and the lists start at 0x118.
    uint32_t listPos = chunk.dataOffset + 12 * n;
    for (uint32_t i = 0; i < n; ++i) {
      std::string e = chunk.entities[i].data;
      if (e.size() < 12) e.resize(12, '\0');
      // The length byte decides how much of the list is written, so it must be updated together
      // with the list. The two stored offsets are ignored and worked out anew.
      const uint32_t k = static_cast<uint8_t>(e[4]);
      e.resize(12 + k, '\0');
      const uint32_t subPos = chunk.dataOffset + 4 * n + 8 * i;
      seekOrPad(out, chunk.dataOffset + 4 * i);
      writeBe32(out, subPos);
      seekOrPad(out, subPos);
      out.write(e.data() + 4, 4);
      writeBe32(out, listPos);
      seekOrPad(out, listPos);
      out.write(e.data() + 12, k);
      listPos += k;
    }
    seekOrPad(out, listPos);
  }
  padToLength(out, 32, char(0xFF));
  return DZXError::NONE;
}

void DZXFile::initEmpty() {
  chunkCount = 0;
  chunks.clear();
}

// Takes the plain tag, so ACTR returns the actors of all layers in chunk order. The pointers lead
// into the chunks' own vectors, and adding an entity can invalidate them.
std::vector<DZXEntity*> DZXFile::entitiesByType(const std::string& tag) {
  std::vector<DZXEntity*> result;
  for (DZXChunk& c : chunks)
    if (c.type == tag)
      for (DZXEntity& e : c.entities) result.push_back(&e);
  return result;
}

// Passing DZX_NO_LAYER selects the chunk stored without a layer character.
std::vector<DZXEntity*> DZXFile::entitiesByTypeAndLayer(const std::string& tag, int layer) {
  std::vector<DZXEntity*> result;
  for (DZXChunk& c : chunks)
    if (c.type == tag && c.layer == static_cast<uint32_t>(layer))
      for (DZXEntity& e : c.entities) result.push_back(&e);
  return result;
}

DZXEntity* DZXFile::addEntity(const std::string& tag, int layer) {
  const uint32_t size = dzxEntrySize(tag);
  if (size == 0 || tag.rfind("RTBL_", 0) == 0) return nullptr;
  const uint32_t l = static_cast<uint32_t>(layer);
  // A negative layer turns into a huge unsigned value and is refused here along with 12 and above.
  if (l != DZX_NO_LAYER && (!isLayered(tag) || l > 11)) return nullptr;
  for (DZXChunk& c : chunks)
    if (c.type == tag && c.layer == l) return &c.entities.emplace_back();
  // The first entity of a tag and layer creates its chunk at the end of the list. The caller gets
  // an entity with empty data and has to fill it in.
  DZXChunk& c = chunks.emplace_back();
  c.type = tag;
  c.layer = l;
  c.entrySize = size;
  return &c.entities.emplace_back();
}

// The entity is blanked, not erased, so pointers to its neighbours stay valid and the chunk keeps
// its entry count. The entry is still written, as zeros.
void DZXFile::removeEntity(DZXEntity* entity) {
  if (entity) std::fill(entity->data.begin(), entity->data.end(), '\0');
}
}  // namespace FileTypes
