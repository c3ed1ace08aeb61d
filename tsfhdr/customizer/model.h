// The player-model customisation record: which model folder under data/customizer is used,
// its colour presets and the colours chosen for the hero and the casual outfit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "command/EditResult.h"

enum struct ModelError : uint32_t {
  NONE = 0,
  COULD_NOT_OPEN = 1,
  UNEXPECTED_VALUE = 2,
  MISSING_KEY = 3,
};
std::string modelErrorName(ModelError error);

using ColorMap = std::unordered_map<std::string, std::string>;  // colour name -> six hex digits

// Which textures each colour of an outfit recolours: rows of (colour name, texture-name
// prefixes), taken in this order.
using MaskTable = std::vector<std::pair<std::string, std::vector<std::string>>>;
// The player model's names in the game's files, from the user's game-data file.
struct PlayerModelData {
  std::string archive;  // <archive>.szs and <archive>.bfres in the permanent 3D pack
  MaskTable heroMasks;
  MaskTable casualMasks;
};
// Set once at start, before any model is applied.
void setPlayerModelData(PlayerModelData data);
const PlayerModelData& playerModelData();

class FileType;
class RandoSession;
// The queued recolouring edit: failed when the file is no model container; skipped, naming them,
// when a colour's mask file could not be read (optional by design: that colour is left as it is).
EditResult recolorModelTextures(const class CustomModel& model, RandoSession* session, FileType* file);

struct ColorPreset {
  std::string name;
  ColorMap heroColors;
  ColorMap casualColors;
  bool operator==(const ColorPreset&) const = default;
};

class CustomModel {
 public:
  // Reloads the metadata and presets of the model folder named by the model name ("Pell" when
  // empty). Sets casual from the metadata; leaves the current colours unchanged.
  ModelError loadMetadata();
  // The colour map of the outfit in use.
  ColorMap& activeColors();
  const ColorMap& activeColors() const;
  void setColor(const std::string& name, const std::string& hex);
  // Empties the colour map of the outfit in use, so the model's own colours apply.
  void resetColors();
  // Copies presets[index] into the current colours; index must name an existing preset.
  void applyPreset(const size_t& index);
  // The "Default" preset's colours of the outfit in use; empty without presets.
  const ColorMap& defaultColors() const;
  // The chosen colour, else the model's default; an empty text for a name neither holds.
  const std::string& getColor(const std::string& name) const;
  // Queues the recolouring of the player model's textures on the global session. The
  // record must stay unchanged until the session has repacked.
  ModelError applyModel() const;

  bool operator==(const CustomModel&) const = default;

  std::filesystem::path modelPath;
  std::vector<ColorPreset> presets;
  ColorPreset currentPreset{"Default", {}, {}};
  bool casual = false;
  std::string modelName;
  std::vector<std::string> heroColorNames;
  std::vector<std::string> casualColorNames;
};
