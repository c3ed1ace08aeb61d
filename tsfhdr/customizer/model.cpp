/*
 * Loads a model's colour names, defaults and presets from YAML and recolours the model's textures
 * with the chosen colours. loadMetadata puts the defaults in front of the preset list, getColor
 * falls back to them, and applyModel queues an edit that runs recolorModelTextures on the opened
 * container. That edit takes its mask table from the shared PlayerModelData, so setPlayerModelData
 * must come first. In the blocks that a mask marks, the two RGB565 endpoints are shifted from the
 * default colour towards the chosen one.
 */
#include "customizer/model.h"

#include <yaml-cpp/yaml.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>

#include "command/RandoSession.h"
#include "filetypes/bfres.h"
#include "platform/utf8_path.h"
#include "utility/color.h"
#include "utility/console.h"
#include "utility/error_log.h"
#include "utility/file.h"
#include "utility/paths.h"
#include "utility/string.h"
#include "utility/yaml.h"

namespace {
// Copies the scalar pairs of a YAML mapping; other entries are skipped.
void readColors(const YAML::Node& map, ColorMap& into, std::vector<std::string>* names) {
  // A missing node or one of another kind adds nothing, so callers can pass optional keys
  // unchecked.
  if (!map.IsDefined() || !map.IsMap()) return;
  for (const auto& pair : map) {
    const auto key = Utility::yamlScalar(pair.first);
    const auto value = Utility::yamlScalar(pair.second);
    if (!key || !value) continue;
    into[*key] = *value;
    // The list keeps the order of the file, which the unordered map loses.
    if (names) names->push_back(*key);
  }
}

void fillMissing(const ColorMap& from, ColorMap& into) {
  // try_emplace leaves an existing entry alone, so a preset's own colour wins over the default.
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
  modelPath = Utility::getDataPath() / "customizer" / ks::platform::utf8_path(modelName);
  // Cleared before anything can fail, so a failed load leaves no presets or names of the previous
  // model behind.
  presets.clear();
  heroColorNames.clear();
  casualColorNames.clear();

  YAML::Node metadata;
  const std::filesystem::path file = modelPath / "metadata.yaml";
  const std::string named = "The model metadata file " + Utility::Str::quotedPath(file);
  // The cause names the file and why: a read that failed, or the parser's line.
  if (std::string why; !LoadYAML(metadata, file, true, &why)) {
    ErrorLog::getInstance().logCause(named + " " + why);
    LOG_ERR_AND_RETURN(ModelError::COULD_NOT_OPEN);
  }
  for (const char* key : {"default_hero_colors", "default_casual_colors"}) {
    // The map test comes first because yaml-cpp throws when a scalar is indexed by a key.
    if (metadata.IsMap() && metadata[key]) continue;
    ErrorLog::getInstance().logCause(named + " has no key " + Utility::Str::quoted(key));
    LOG_ERR_AND_RETURN(ModelError::MISSING_KEY);
  }

  ColorPreset defaults{"Default", {}, {}};
  readColors(metadata["default_hero_colors"], defaults.heroColors, &heroColorNames);
  readColors(metadata["default_casual_colors"], defaults.casualColors, &casualColorNames);
  // The defaults must be the first preset, since defaultColors reads presets[0].
  presets.push_back(defaults);
  if (const auto flag = Utility::yamlBool(metadata["default_casual"])) casual = *flag;

  YAML::Node list;
  // Presets are optional: with no readable list the model still loads, with "Default" as its one
  // preset.
  if (!LoadYAML(list, modelPath / "color_presets.yaml", true) || !list.IsSequence()) return ModelError::NONE;
  for (const auto& entry : list) {
    if (!entry.IsDefined() || !entry.IsMap()) continue;
    ColorPreset preset{Utility::yamlScalar(entry["Name"]).value_or(""), {}, {}};
    const auto colors = entry["Colors"];
    if (colors.IsDefined() && colors.IsMap()) {
      readColors(colors["hero"], preset.heroColors, nullptr);
      readColors(colors["casual"], preset.casualColors, nullptr);
    }
    // Colours the preset leaves out are filled in here, so applying it gives a full set and not a
    // mix with the colours chosen before.
    fillMissing(defaults.heroColors, preset.heroColors);
    fillMissing(defaults.casualColors, preset.casualColors);
    presets.push_back(std::move(preset));
  }
  return ModelError::NONE;
}

ColorMap& CustomModel::activeColors() {
  // The reference points into currentPreset, so setColor and resetColors change the working copy
  // and leave the stored presets as loaded.
  return casual ? currentPreset.casualColors : currentPreset.heroColors;
}

const ColorMap& CustomModel::activeColors() const {
  return casual ? currentPreset.casualColors : currentPreset.heroColors;
}

void CustomModel::setColor(const std::string& name, const std::string& hex) { activeColors()[name] = hex; }

void CustomModel::resetColors() { activeColors().clear(); }

void CustomModel::applyPreset(const size_t& index) {
  // An index out of range leaves the current colours as they are.
  if (index < presets.size()) currentPreset = presets[index];
}

const ColorMap& CustomModel::defaultColors() const {
  static const ColorMap empty;
  if (presets.empty()) return empty;
  return casual ? presets[0].casualColors : presets[0].heroColors;
}

const std::string& CustomModel::getColor(const std::string& name) const {
  static const std::string none;
  const ColorMap& active = activeColors();
  // A colour set to an empty text counts as found and is returned empty; after resetColors each
  // lookup goes on to the defaults.
  if (const auto it = active.find(name); it != active.end()) return it->second;
  const ColorMap& defaults = defaultColors();
  if (const auto it = defaults.find(name); it != defaults.end()) return it->second;
  return none;
}

namespace {
PlayerModelData g_playerModel;
}  // namespace

void setPlayerModelData(PlayerModelData data) { g_playerModel = std::move(data); }
const PlayerModelData& playerModelData() { return g_playerModel; }

ModelError CustomModel::applyModel() const {
  const std::string& name = playerModelData().archive;
  // Names the nested containers from the outside in: the pack, the compressed archive in it and
  // the model in that, each followed by the formats to open it with.
  const std::string path =
      "content/Common/Pack/permanent_3d.pack@SARC@" + name + ".szs@YAZ0@SARC@" + name + ".bfres@BFRES";
  const CustomModel* self = this;
  globalSession().openEntry(path).queueEdit(
      [self](RandoSession* session, FileType* file) { return recolorModelTextures(*self, session, file); });
  // NONE says that the edit is queued, not that it worked; a failure or a skipped colour shows in
  // the edit's own result.
  return ModelError::NONE;
}

namespace {
// The block data of a mask starts at this offset, and a mask file shorter than this is skipped.
constexpr size_t kMaskHeader = 8192;

uint16_t le16(const std::string& s, uint64_t at) {
  return uint16_t(uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8));
}

// One texture's image data followed by its mip data, addressed as one byte sequence.
struct TextureBytes {
  FTEX& t;
  uint64_t size() const { return t.imageData.size() + t.mipData.size(); }
  char* at(uint64_t o) {
    // With 100 image bytes, offset 99 is the last image byte and offset 100 the first mip byte.
    // The offset is not checked here, so fits must be asked first.
    return o < t.imageData.size() ? &t.imageData[o] : &t.mipData[o - t.imageData.size()];
  }
  // Both bytes of a 16-bit value must lie in one of the two strings.
  bool fits(uint64_t o, uint64_t n) const {
    const uint64_t image = t.imageData.size();
    // A range that straddles the border is refused, because the two strings are not adjacent in
    // memory. With 100 image bytes, 8 bytes at 92 fit and 8 bytes at 96 do not.
    return (o + n <= image) || (o >= image && o + n <= size());
  }
  uint16_t get16(uint64_t o) { return uint16_t(uint8_t(at(o)[0]) | (uint8_t(at(o)[1]) << 8)); }
  void put16(uint64_t o, uint16_t v) {
    at(o)[0] = char(v & 0xFF);
    at(o)[1] = char(v >> 8);
  }
  // The low half comes first: the bytes 01 02 03 04 give 0x04030201.
  uint32_t get32(uint64_t o) { return uint32_t(get16(o)) | (uint32_t(get16(o + 2)) << 16); }
  void put32(uint64_t o, uint32_t v) {
    put16(o, uint16_t(v));
    put16(o + 2, uint16_t(v >> 16));
  }
};

// The shifted endpoints of one row, computed once per endpoint value.
class ShiftCache {
 public:
  ShiftCache(uint16_t base, uint16_t target) : base_(base), target_(target) {}
  uint16_t operator()(uint16_t texel) {
    // One bit for each of the 65536 values says whether its result is known: value 37 is bit 5 of
    // word 1.
    const uint32_t word = known_[texel >> 5];
    if (!(word & (1u << (texel & 31)))) {
      values_[texel] = Color::shiftRGB565(base_, target_, texel);
      known_[texel >> 5] = word | (1u << (texel & 31));
    }
    return values_[texel];
  }

 private:
  uint16_t base_, target_;
  std::array<uint32_t, 2048> known_{};
  // Left uninitialised on purpose: known_ tells which entries have been written, so 128 KiB need
  // no clearing.
  std::array<uint16_t, 65536> values_;
};

std::optional<uint16_t> toRGB565(const std::string& hex) {
  try {
    // The conversion throws on text that is no colour; turned into an empty result, it costs one
    // colour and not the whole edit.
    return Color::hexToRGB565(hex);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}
}  // namespace

EditResult recolorModelTextures(const CustomModel& model, RandoSession*, FileType* file) {
  auto* res = dynamic_cast<FileTypes::resFile*>(file);
  if (res == nullptr) return editFailed("the file is not the model container the recolouring is for");
  // Optional by design: a colour whose mask file is missing or unreadable, or whose texture is of
  // a format the masks do not describe, is left as the model has it; the run tells which.
  std::string skipped;
  const auto skip = [&](const std::string& line) { skipped += (skipped.empty() ? "" : "; ") + line; };
  const ColorMap& defaults = model.defaultColors();
  const MaskTable& table = model.casual ? playerModelData().casualMasks : playerModelData().heroMasks;
  const std::string outfit = model.casual ? "casual" : "hero";
  // A colour chosen for the model without a default in its metadata has nothing to shift from.
  for (const auto& [color, prefixes] : table) {
    if (defaults.count(color) || model.getColor(color).empty()) continue;
    skip("The model metadata file " + Utility::Str::quotedPath(model.modelPath / "metadata.yaml") +
         " gives " + Utility::Str::escaped(color) + " no default colour. Will skip recoloring " +
         Utility::Str::escaped(color));
  }
  for (FTEX& texture : res->textures) {
    const uint32_t format = texture.format;
    // Each compression is accepted under its UNORM and its SRGB number.
    const bool bc1 = format == 0x31 || format == 0x431;
    const bool bc23 = format == 0x32 || format == 0x432 || format == 0x33 || format == 0x433;
    const std::string textureName(texture.name.c_str());
    for (const auto& [color, prefixes] : table) {
      const auto defaultHex = defaults.find(color);
      if (defaultHex == defaults.end()) continue;  // said above
      const auto chosen = toRGB565(model.getColor(color));
      const auto base = toRGB565(defaultHex->second);
      if (!chosen || !base) {
        skip("The colour " + color + " is no six-digit colour. Will skip recoloring " + color);
        continue;
      }
      // getColor falls back to the default, so a colour nobody chose ends here and its texels stay
      // untouched.
      if (*chosen == *base) continue;
      std::unique_ptr<ShiftCache> shift;
      for (const std::string& prefix : prefixes) {
        if (textureName.compare(0, prefix.size(), prefix) != 0 || textureName.size() < prefix.size()) continue;
        // For the hero outfit, a colour "Hair" and a prefix "head" give
        // "heroHair_head_mask.bftex".
        const std::string maskName = outfit + color + "_" + prefix + "_mask.bftex";
        if (!bc1 && !bc23) {
          skip("Texture " + textureName + " is not BC1, BC2 or BC3. Will skip recoloring " + color);
          continue;
        }
        std::string mask;
        if (Utility::getFileContents(model.modelPath / "color_masks" / ks::platform::utf8_path(maskName), mask) != 0 ||
            mask.size() < kMaskHeader) {
          skip("Could not open " + maskName + " mask file. Will skip recoloring " + color);
          continue;
        }
        // Made on the heap, as it holds over 128 KiB, and only once a mask has been read; further
        // prefixes of the same colour and texture share it.
        if (!shift) shift = std::make_unique<ShiftCache>(*base, *chosen);
        TextureBytes data{texture};
        const uint64_t maskSize = mask.size() - kMaskHeader;
        const uint64_t step = bc1 ? 8 : 16;
        // A BC2 or BC3 block holds 8 bytes of alpha before its colour half; a BC1 block is the
        // colour half alone.
        const uint64_t colorAt = bc1 ? 0 : 8;
        const bool eyes = color == "Eyes";
        for (uint64_t block = 0; block + step <= maskSize; block += step) {
          const uint64_t o = block + colorAt;
          // The mask is laid out block for block like the texture, so one offset serves both.
          // 0xF800 is pure red in RGB565, and each endpoint is judged by the mask endpoint at its
          // own place.
          const uint16_t m0 = le16(mask, kMaskHeader + o), m1 = le16(mask, kMaskHeader + o + 2);
          if (m0 != 0xF800 && m1 != 0xF800) continue;
          // A mask may cover more blocks than the texture holds; those are passed over.
          if (!data.fits(o, 8)) continue;
          // Both old endpoints are kept, since their order before the change is needed below.
          const uint16_t c0 = data.get16(o), c1 = data.get16(o + 2);
          // For the eyes the five red bits are cleared before the shift: 0xF81F goes in as 0x001F.
          if (m0 == 0xF800) data.put16(o, (*shift)(eyes ? uint16_t(c0 & 0x07FF) : c0));
          if (m1 == 0xF800) data.put16(o + 2, (*shift)(eyes ? uint16_t(c1 & 0x07FF) : c1));
          // A block that decoded with four colours must not turn into the three-colour mode,
          // whose index 3 is transparent.
          if (bc1 && c0 > c1 && data.get16(o) <= data.get16(o + 2)) {
            // The loop turns index 3 into 2, which is still an opaque mix of both endpoints: the
            // index bits 1101 become 1001, where the lower pair, 1, stays.
            uint32_t indices = data.get32(o + 4);
            for (int i = 0; i < 16; ++i)
              if (((indices >> (2 * i)) & 3) == 3) indices ^= (1u << (2 * i));
            data.put32(o + 4, indices);
          }
        }
      }
    }
  }
  // One skipped colour is enough for a skipped result, although the other colours have been
  // recoloured.
  return skipped.empty() ? editDone() : editSkipped(skipped);
}
