#include "customizer/model.h"

#include <yaml-cpp/yaml.h>

#include "utility/error_log.h"
#include "utility/paths.h"
#include "utility/yaml.h"

namespace {
// Copies the scalar pairs of a YAML mapping; other entries are skipped.
void readColors(const YAML::Node& map, ColorMap& into, std::vector<std::string>* names) {
  if (!map.IsDefined() || !map.IsMap()) return;
  for (const auto& pair : map) {
    const auto key = Utility::yamlScalar(pair.first);
    const auto value = Utility::yamlScalar(pair.second);
    if (!key || !value) continue;
    into[*key] = *value;
    if (names) names->push_back(*key);
  }
}

void fillMissing(const ColorMap& from, ColorMap& into) {
  for (const auto& [name, hex] : from) into.try_emplace(name, hex);
}
}  // namespace

std::string modelErrorName(ModelError error) {
  switch (error) {
    case ModelError::COULD_NOT_OPEN: return "COULD_NOT_OPEN";
    case ModelError::UNEXPECTED_VALUE: return "UNEXPECTED_VALUE";
    case ModelError::MISSING_KEY: return "MISSING_KEY";
    default: return "UNKNOWN";
  }
}

ModelError CustomModel::loadMetadata() {
  if (modelName.empty()) modelName = "Pell";
  modelPath = Utility::getDataPath() / "customizer" / modelName;
  presets.clear();
  heroColorNames.clear();
  casualColorNames.clear();

  YAML::Node metadata;
  if (!LoadYAML(metadata, modelPath / "metadata.yaml", true)) LOG_ERR_AND_RETURN(ModelError::COULD_NOT_OPEN);
  if (!metadata.IsMap() || !metadata["default_hero_colors"] || !metadata["default_casual_colors"])
    LOG_ERR_AND_RETURN(ModelError::MISSING_KEY);

  ColorPreset defaults{"Default", {}, {}};
  readColors(metadata["default_hero_colors"], defaults.heroColors, &heroColorNames);
  readColors(metadata["default_casual_colors"], defaults.casualColors, &casualColorNames);
  presets.push_back(defaults);
  if (const auto flag = Utility::yamlBool(metadata["default_casual"])) casual = *flag;

  YAML::Node list;
  if (!LoadYAML(list, modelPath / "color_presets.yaml", true) || !list.IsSequence()) return ModelError::NONE;
  for (const auto& entry : list) {
    if (!entry.IsDefined() || !entry.IsMap()) continue;
    ColorPreset preset{Utility::yamlScalar(entry["Name"]).value_or(""), {}, {}};
    const auto colors = entry["Colors"];
    if (colors.IsDefined() && colors.IsMap()) {
      readColors(colors["hero"], preset.heroColors, nullptr);
      readColors(colors["casual"], preset.casualColors, nullptr);
    }
    fillMissing(defaults.heroColors, preset.heroColors);
    fillMissing(defaults.casualColors, preset.casualColors);
    presets.push_back(std::move(preset));
  }
  return ModelError::NONE;
}

ColorMap& CustomModel::activeColors() {
  return casual ? currentPreset.casualColors : currentPreset.heroColors;
}

const ColorMap& CustomModel::activeColors() const {
  return casual ? currentPreset.casualColors : currentPreset.heroColors;
}

void CustomModel::setColor(const std::string& name, const std::string& hex) { activeColors()[name] = hex; }

void CustomModel::resetColors() { activeColors().clear(); }

void CustomModel::applyPreset(const size_t& index) {
  if (index < presets.size()) currentPreset = presets[index];
}
