// The player-model customisation record: which model folder under data/customizer is used,
// its colour presets and the colours chosen for the hero and the casual outfit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

enum struct ModelError : uint32_t {
  NONE = 0,
  COULD_NOT_OPEN = 1,
  UNEXPECTED_VALUE = 2,
  MISSING_KEY = 3,
};
std::string modelErrorName(ModelError error);

using ColorMap = std::unordered_map<std::string, std::string>;  // colour name -> six hex digits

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

  bool operator==(const CustomModel&) const = default;

  std::filesystem::path modelPath;
  std::vector<ColorPreset> presets;
  ColorPreset currentPreset{"Default", {}, {}};
  bool casual = false;
  std::string modelName;
  std::vector<std::string> heroColorNames;
  std::vector<std::string> casualColorNames;
};
