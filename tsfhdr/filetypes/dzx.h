// DZX: the chunked stage (stage.dzs) and room (room.dzr) files. Chunks are tagged tables of
// fixed-size entries kept as raw big-endian bytes; actor, scale-object and treasure chunks
// exist once per layer. The writer recomputes every count and offset.
#pragma once
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "filetypes/filetype.h"

enum struct [[nodiscard]] DZXError {
  NONE = 0,
  COULD_NOT_OPEN,
  UNKNOWN_CHUNK,
  UNKNOWN_LAYER_CHAR,
  CHUNK_NO_ENTRIES,
  NO_CHUNKS,
  REACHED_EOF,
  HEADER_DATA_NOT_LOADED,
  FILE_DATA_NOT_LOADED,
};
const char* dzxErrorName(DZXError err);

constexpr uint32_t DZX_NO_LAYER = 255;

struct DZXEntity {
  std::string data;
};

struct DZXChunk {
  uint32_t offset = 0;
  std::string type;  // plain form: ACTR, SCOB, TRES without the layer character
  uint32_t layer = DZX_NO_LAYER;
  uint32_t entryCount = 0;
  uint32_t dataOffset = 0;
  uint32_t entrySize = 0;
  std::vector<DZXEntity> entities;
};

// The entry size of a tag, or 0 when the tag is not known.
uint32_t dzxEntrySize(const std::string& tag);

namespace FileTypes {
class DZXFile final : public FileType {
 public:
  uint32_t chunkCount = 0;
  std::vector<DZXChunk> chunks;

  DZXError load(std::istream& in);
  DZXError write(std::ostream& out);
  void initEmpty() override;

  std::vector<DZXEntity*> entitiesByType(const std::string& tag);
  std::vector<DZXEntity*> entitiesByTypeAndLayer(const std::string& tag, int layer);
  // Null for a tag the format does not know, or a layer the tag cannot carry (only ACTR,
  // SCOB and TRES have layers 0-11). The pointer is valid until the next add.
  DZXEntity* addEntity(const std::string& tag, int layer = DZX_NO_LAYER);
  void removeEntity(DZXEntity* entity);
};
}  // namespace FileTypes
