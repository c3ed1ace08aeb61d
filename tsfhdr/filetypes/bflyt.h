// BFLYT layouts: the file frame, the sections (layout information, texture and font names,
// materials, control, user data, groups) and the pane tree with its pane kinds. Every byte
// that is not interpreted is held and written back; counts, offsets and sizes are
// recomputed on write, so edits change only lists, names and values.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "filetypes/filetype.h"
#include "filetypes/shared/streams.h"

// The type is [[nodiscard]], so a call that drops a returned error draws a warning. NONE is zero,
// but an enum struct has no conversion to bool, so callers compare with NONE explicitly.
enum struct [[nodiscard]] FLYTError {
  NONE = 0,
  COULD_NOT_OPEN,
  NOT_FLYT,
  UNKNOWN_VERSION,
  UNEXPECTED_VALUE,
  UNKNOWN_SECTION,
  REACHED_EOF,
};
const char* flytErrorName(FLYTError err);

FLYTError readPadding(std::istream& in, uint32_t alignment, std::optional<char> fill = std::nullopt);
std::u16string readUTF16String(std::istream& in, std::streamoff offset, bool stripNull);
std::u16string ensureNulTerminated(const std::u16string& text);

namespace OrrinWare::Layout {
struct lyt1 {
  FLYTError read(std::istream& in);
  FLYTError write(std::ostream& out);
  char magic[4] = {'l', 'y', 't', '1'};
  uint32_t size = 0;
  uint8_t reserved[3]{};
  uint8_t origin = 0;
  float width = 0, height = 0, partWidth = 0, partHeight = 0;
  // The terminator is part of the value: a layout called "main" is held as 5 characters. Assigning
  // a plain literal stores only 4, so an edit has to append the zero byte itself.
  std::string name;  // zero byte included
};

// The texture ("txl1") and font ("fnl1") name lists.
struct txl1 {
  // The expected tag is a parameter so that fnl1 can use the same reader for its own list.
  FLYTError read(std::istream& in, const char* expected = "txl1");
  FLYTError write(std::ostream& out);
  char magic[4] = {'t', 'x', 'l', '1'};
  uint32_t size = 0;
  uint16_t count = 0;
  uint8_t reserved[2]{};
  std::vector<uint32_t> offsets;
  std::vector<std::string> names;
};
// Shares the storage and the write of txl1; only the tag differs. read hides the base version
// rather than overriding it, because it is not virtual: called through a txl1 reference, it would
// expect "txl1" again.
struct fnl1 : txl1 {
  // Replaces the tag set by the base, so a font list built in memory also carries the right one.
  // Exactly 4 characters are copied, as the array has no room for a terminator.
  fnl1() { std::copy_n("fnl1", 4, magic); }
  FLYTError read(std::istream& in) { return txl1::read(in, "fnl1"); }
};

struct cnt1 {
  FLYTError read(std::istream& in);
  FLYTError write(std::ostream& out);
  uint32_t animationTableOffset = 0;
  char magic[4] = {'c', 'n', 't', '1'};
  uint32_t size = 0;
  uint32_t paneNamesOffset = 0;
  uint16_t paneCount = 0;
  uint16_t animationCount = 0;
  std::vector<uint32_t> animationOffsets;
  std::string controlName;
  std::vector<std::string> paneNames;  // 24 bytes each
  std::vector<std::string> animationNames;
};

// One named value, which is a string, a list of integers or a list of floats. Nothing in the
// struct ties kind to the alternative held in data, so an edit that switches one has to look after
// the other.
struct UserDataEntry {
  uint32_t nameOffset = 0;
  uint32_t dataOffset = 0;
  uint16_t dataCount = 0;
  uint8_t kind = 0;
  uint8_t spare = 0;
  std::string name;
  // A default entry holds an empty string, the first alternative. std::get throws when asked for
  // an alternative that is not held, so test for it first.
  std::variant<std::string, std::vector<int32_t>, std::vector<float>> data;
};

struct usd1 {
  FLYTError read(std::istream& in);
  FLYTError write(std::ostream& out);
  char magic[4] = {'u', 's', 'd', '1'};
  uint32_t size = 0;
  uint16_t count = 0;
  uint8_t reserved[2]{};
  std::vector<UserDataEntry> entries;
};

// Groups nest by value, so copying one copies its whole subtree. The section count is passed by
// reference to let all nested groups share one running total.
struct grp1 {
  FLYTError read(std::istream& in, unsigned depth = 0);
  FLYTError write(std::ostream& out, uint16_t& sectionCount);
  char magic[4] = {'g', 'r', 'p', '1'};
  uint32_t size = 0;
  uint16_t paneCount = 0;
  uint8_t reserved[2]{};
  std::string name;  // 24 bytes
  std::vector<std::string> paneNames;
  std::vector<grp1> children;
};

struct MaterialTextureMap {
  uint16_t textureIndex = 0;
  uint8_t settings[2]{};
};
// A default-made entry has a scale of 0, not 1, so code that adds one must fill in both factors.
struct MaterialTextureSRT {
  float translate[2]{};
  float rotation = 0;
  float scale[2]{};
};
struct MaterialTexCoordGenerator {
  uint8_t settings[2]{};
  uint8_t rest[6]{};
};
struct MaterialCombinerStage {
  uint8_t settings[2]{};
  uint8_t rest[2]{};
};
// The three rest bytes bring the function byte up to four, which puts the float on a four-byte
// boundary: 1 + 3 + 4 = 8 bytes.
struct MaterialAlphaCompare {
  uint8_t function = 0;
  uint8_t rest[3]{};
  float reference = 0;
};
struct MaterialBlendMode {
  uint8_t settings[4]{};
};
struct MaterialIndirectParameter {
  float rotation = 0;
  float scale[2]{};
};
struct MaterialProjectionMapping {
  float translate[2]{};
  float scale[2]{};
  uint8_t flags = 0;
  uint8_t rest[3]{};
};
struct MaterialFontShadowColors {
  RGBA8 colors[2]{};
};

// The lists and optionals hold the blocks a material may carry. An empty optional means the block
// is absent, which differs from a block whose fields are all zero. The aliases let callers write
// Material::TextureMap for types declared outside.
struct Material {
  using TextureMap = MaterialTextureMap;
  using TextureSRT = MaterialTextureSRT;
  using TexCoordGenerator = MaterialTexCoordGenerator;
  using CombinerStage = MaterialCombinerStage;
  using AlphaCompare = MaterialAlphaCompare;
  using BlendMode = MaterialBlendMode;
  using IndirectParameter = MaterialIndirectParameter;
  using ProjectionMapping = MaterialProjectionMapping;
  using FontShadowColors = MaterialFontShadowColors;

  FLYTError read(std::istream& in);
  FLYTError write(std::ostream& out);

  uint32_t flags = 0;
  std::string name;  // 28 bytes
  RGBA8 colors[2]{};
  std::vector<TextureMap> textureMaps;
  std::vector<TextureSRT> textureSRTs;
  std::vector<TexCoordGenerator> texCoordGenerators;
  std::vector<CombinerStage> combinerStages;
  std::optional<AlphaCompare> alphaCompare;
  std::optional<BlendMode> blendMode;
  // Unlike the members around it, this is a flag alone, with no data block beside it in the
  // struct.
  bool flagBit11 = false;
  // Has the same type as blendMode, so the compiler will not notice if the two are swapped.
  std::optional<BlendMode> alphaBlendMode;
  std::optional<IndirectParameter> indirectParameter;
  std::vector<ProjectionMapping> projectionMappings;
  std::optional<FontShadowColors> fontShadowColors;
  bool flagBit18 = false;
};

// pic1, txt1, WndContent and WndFrame refer to materials by number. Removing or reordering entries
// therefore changes which material those panes use; appending one leaves the existing numbers
// valid.
struct mat1 {
  FLYTError read(std::istream& in);
  FLYTError write(std::ostream& out);
  char magic[4] = {'m', 'a', 't', '1'};
  uint32_t size = 0;
  uint16_t count = 0;
  uint8_t reserved[2]{};
  std::vector<uint32_t> offsets;
  std::vector<Material> materials;
};

// Four corners with two coordinates each, so 8 floats or 32 bytes per set.
struct TexCoordSet {
  float coords[4][2]{};
};

// Common fields of the pane kinds, which owners hold through this type. clone copies a pane with
// its real kind, which a plain copy through the base could not do.
class PaneBase {
 public:
  // Has to be virtual, because PaneNode and PartProperty destroy panes through a PaneBase pointer.
  virtual ~PaneBase() = default;
  virtual FLYTError read(std::istream& in);
  virtual std::unique_ptr<PaneBase> clone() const = 0;
  virtual FLYTError write(std::ostream& out);

  char magic[4]{};
  uint32_t sectionSize = 0;
  uint8_t flags = 0;
  uint8_t origin = 0;
  uint8_t alpha = 0;
  uint8_t scaleFlags = 0;
  std::string name;      // 24 bytes
  std::string userInfo;  // 8 bytes
  float translation[3]{};
  float rotation[3]{};
  float scale[2]{};
  float width = 0;
  float height = 0;
  // A parts property can hold another parts pane, so reading can recurse. The virtual read has no
  // depth argument, unlike those of PaneNode and grp1, so the level travels in the object.
  unsigned depth = 0;  // nesting inside parts panes while reading

 protected:
  FLYTError readBase(std::istream& in, const char* expected);
};

// Adds no fields and inherits write from the base; only read is its own.
class pan1 : public PaneBase {
 public:
  FLYTError read(std::istream& in) override;
  std::unique_ptr<PaneBase> clone() const override { return std::make_unique<pan1>(*this); }
};
class bnd1 : public PaneBase {
 public:
  FLYTError read(std::istream& in) override;
  std::unique_ptr<PaneBase> clone() const override { return std::make_unique<bnd1>(*this); }
};

class pic1 : public PaneBase {
 public:
  FLYTError read(std::istream& in) override;
  std::unique_ptr<PaneBase> clone() const override { return std::make_unique<pic1>(*this); }
  FLYTError write(std::ostream& out) override;
  RGBA8 vertexColors[4]{{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}};
  uint16_t materialIndex = 0;
  uint8_t reserved = 0;
  std::vector<TexCoordSet> texCoords;
};

struct WndContent {
  RGBA8 vertexColors[4]{{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}};
  uint16_t materialIndex = 0;
  uint8_t reserved = 0;
  std::vector<TexCoordSet> texCoords;
};
struct WndFrame {
  uint16_t materialIndex = 0;
  uint8_t textureFlip = 0;
  uint8_t reserved = 0;
};

// The content is always there, while frames may be an empty list. Each frame names its own
// material, apart from that of the content.
class wnd1 : public PaneBase {
 public:
  FLYTError read(std::istream& in) override;
  std::unique_ptr<PaneBase> clone() const override { return std::make_unique<wnd1>(*this); }
  FLYTError write(std::ostream& out) override;
  uint16_t contentInflation[4]{};
  uint16_t frameSizes[4]{};
  uint8_t windowFlags = 0;
  uint8_t reserved[2]{};
  WndContent content;
  std::vector<WndFrame> frames;
};

struct PerCharacterTransform {
  float values[2]{};
  uint8_t bytes[4]{};
};

class txt1 : public PaneBase {
 public:
  FLYTError read(std::istream& in) override;
  std::unique_ptr<PaneBase> clone() const override { return std::make_unique<txt1>(*this); }
  FLYTError write(std::ostream& out) override;
  uint16_t textBufferSize = 0;
  uint16_t textStringSize = 0;
  uint16_t materialIndex = 0;
  uint16_t fontIndex = 0;
  uint8_t textPosition = 0;
  uint8_t textAlignment = 0;
  uint8_t textFlags = 0;
  uint8_t reserved = 0;
  float italicRatio = 0;
  RGBA8 fontTopColor{0, 0, 0, 255};
  RGBA8 fontBottomColor{0, 0, 0, 255};
  float fontSize[2]{};
  float charSpacing = 0;
  float lineSpacing = 0;
  float shadowOffset[2]{};
  float shadowScale[2]{};
  RGBA8 shadowTopColor{0, 0, 0, 255};
  RGBA8 shadowBottomColor{0, 0, 0, 255};
  float shadowItalicRatio = 0;
  // A unit takes two bytes and the terminator counts: "Hello" is 6 units here, or 12 bytes.
  std::u16string text;  // host order, 0 unit included
  std::string textIdentifier;
  std::optional<PerCharacterTransform> perCharTransform;
};

// The unique_ptr member rules out an implicit copy, yet prt1::clone copies the whole property
// list, so the copy operations are declared by hand. Declaring them suppresses the implicit moves,
// which are therefore defaulted explicitly. A field added here must also be handled in the
// handwritten copies.
struct PartProperty {
  PartProperty() = default;
  PartProperty(const PartProperty& other);
  PartProperty& operator=(const PartProperty& other);
  PartProperty(PartProperty&&) = default;
  PartProperty& operator=(PartProperty&&) = default;
  std::string name;  // 24 bytes
  uint8_t bytes[4]{};
  std::unique_ptr<PaneBase> pane;
  std::optional<usd1> userData;
  std::optional<std::array<uint8_t, 52>> extraBlock;
};

class prt1 : public PaneBase {
 public:
  FLYTError read(std::istream& in) override;
  std::unique_ptr<PaneBase> clone() const override { return std::make_unique<prt1>(*this); }
  FLYTError write(std::ostream& out) override;
  float partScale[2]{};
  std::vector<PartProperty> properties;
  std::string partName;  // zero byte included
};
}  // namespace OrrinWare::Layout

// A node owns its pane through a unique_ptr and so can be moved but not copied; duplicateChild is
// the way to get a second one.
struct PaneNode {
  FLYTError read(std::istream& in, unsigned depth = 0);
  FLYTError write(std::ostream& out, uint16_t& sectionCount);
  // Appends a deep copy of child index (its pane, type, user data and children) and returns
  // it; null when there is no such child.
  PaneNode* duplicateChild(unsigned index);

  uint32_t type = 0;
  std::unique_ptr<OrrinWare::Layout::PaneBase> pane;
  std::optional<OrrinWare::Layout::usd1> userData;
  // Children are held by value, so adding or removing one can move its siblings. A pointer to a
  // node, including the one duplicateChild returns, is good only until this list next changes.
  std::vector<PaneNode> children;
};

namespace FileTypes {
// The optional sections distinguish a missing section from one that is present but empty. The
// layout information, root pane and root group are plain members and so always exist.
class FLYTFile final : public FileType {
 public:
  FLYTError load(std::istream& in);
  FLYTError write(std::ostream& out);
  void initEmpty() override;

  char magic[4] = {'F', 'L', 'Y', 'T'};
  uint16_t byteOrderMark = 0;
  uint16_t headerSize = 0;
  uint32_t version = 0;
  uint32_t fileSize = 0;
  uint16_t sectionCount = 0;
  uint8_t padding[2]{};
  OrrinWare::Layout::lyt1 layout;
  std::optional<OrrinWare::Layout::txl1> textureList;
  std::optional<OrrinWare::Layout::fnl1> fontList;
  std::optional<OrrinWare::Layout::mat1> materials;
  std::optional<OrrinWare::Layout::cnt1> control;
  std::optional<OrrinWare::Layout::usd1> userData;
  PaneNode rootPane;
  OrrinWare::Layout::grp1 rootGroup;
};
}  // namespace FileTypes

// The name the edits use for a layout material.
using LayoutMaterial = OrrinWare::Layout::Material;
