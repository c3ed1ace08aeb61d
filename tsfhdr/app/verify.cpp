#include "app/verify.h"

#include <optional>
#include <string>
#include <tinyxml2.h>

#include "command/RandoSession.h"
#include "platform/utf8_path.h"
#include "utility/console.h"
#include "utility/error_log.h"
#include "utility/file.h"
#include "utility/string.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kUsRegion = "00000002";

// A folder counts by its target; a path whose status cannot be read is not one.
bool isFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool isFile(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

bool hasGameFolders(const fs::path& root) {
  return isFolder(root / "code") && isFolder(root / "content") && isFolder(root / "meta");
}

// The texts of meta.xml's root children; a missing element or text reads as empty.
struct MetaXml {
  bool parsed = false;
  std::string error;
  std::string readError;  // the file could not be read whole: nothing was parsed
  std::string titleId, longName, region;
};

std::string childText(const tinyxml2::XMLElement* root, const char* name) {
  if (!root) return "";
  const auto* element = root->FirstChildElement(name);
  const char* text = element ? element->GetText() : nullptr;
  return text ? text : "";
}

MetaXml readMeta(const fs::path& path) {
  MetaXml meta;
  std::string bytes;
  if (const int error = Utility::readWholeFile(path, bytes); error != 0) {
    meta.readError = "Could not read " + ks::platform::path_utf8(path) + ": " + Utility::readErrorText(error);
    return meta;
  }
  tinyxml2::XMLDocument document;
  if (document.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) {
    meta.error = document.ErrorStr() ? document.ErrorStr() : "";
    return meta;
  }
  meta.parsed = true;
  const auto* root = document.FirstChildElement();
  meta.titleId = childText(root, "title_id");
  meta.longName = childText(root, "longname_en");
  meta.region = childText(root, "region");
  return meta;
}

// meta/meta.xml of a game copy, parsed; nothing (after its error line) when it is missing or
// does not parse. which names the copy in the message ("input" or "output").
std::optional<MetaXml> readCopyMeta(const fs::path& root, const char* which) {
  const fs::path path = root / "meta" / "meta.xml";
  if (!isFile(path)) {
    ErrorLog::getInstance().log("Failed finding meta.xml");
    return std::nullopt;
  }
  MetaXml meta = readMeta(path);
  if (!meta.readError.empty()) {
    ErrorLog::getInstance().log(meta.readError);
    return std::nullopt;
  }
  if (!meta.parsed) {
    ErrorLog::getInstance().log(std::string("Could not parse ") + which + "'s meta.xml, " + meta.error);
    return std::nullopt;
  }
  return meta;
}

bool checkRegion(const std::string& region) {
  if (region.size() == 8 && region == kUsRegion) return true;
  ErrorLog::getInstance().log("Incorrect region - game must be a NTSC-U / US copy");
  return false;
}
}  // namespace

bool verifyDump(const fs::path& dumpDir, const RandomizerGameData& game) {
  consolePrint("Verifying dump...");
  if (!hasGameFolders(dumpDir)) {
    ErrorLog::getInstance().log("Invalid base path: could not find code/content/meta folders at " +
                                ks::platform::path_utf8(dumpDir) + "!");
    return false;
  }
  const auto found = readCopyMeta(dumpDir, "input");
  if (!found) return false;
  const MetaXml& meta = *found;
  // Identifiers are compared only when the build knows them.
  const auto sameId = [&](const std::string& expected) {
    return !expected.empty() && meta.titleId.size() == 16 && meta.titleId == expected;
  };
  if (sameId(game.usTitleId) && meta.longName.size() == 37 && meta.longName == game.longNameEn)
    return checkRegion(meta.region);
  if (sameId(game.jpTitleId) || sameId(game.euTitleId)) {
    ErrorLog::getInstance().log("Incorrect region - game must be a NTSC-U / US copy");
    return false;
  }
  ErrorLog::getInstance().log("meta.xml does not match base game - dump is not valid");
  ErrorLog::getInstance().log("ID " + meta.titleId);
  ErrorLog::getInstance().log("Name " + meta.longName);
  return false;
}

bool verifyOutput(const fs::path& outputDir, bool& copyDumpFirst) {
  consolePrint("Verifying output...");
  if (outputDir.empty() || !isFolder(outputDir)) {
    ErrorLog::getInstance().log("Invalid output path: " + ks::platform::path_utf8(outputDir) +
                                " is not a valid folder!");
    return false;
  }
  // Every run checks the copy file by file: one a failed or killed run left partial or empty,
  // or without its meta.xml, is completed, never taken for whole and never in the way. Only a
  // whole copy of another region is refused.
  copyDumpFirst = true;
  if (!hasGameFolders(outputDir) || !isFile(outputDir / "meta" / "meta.xml")) return true;
  const MetaXml meta = readMeta(outputDir / "meta" / "meta.xml");
  // One that cannot be read cannot tell whose copy this is.
  if (!meta.readError.empty()) {
    ErrorLog::getInstance().log(meta.readError);
    return false;
  }
  return !meta.parsed || checkRegion(meta.region);
}

bool verifyDump() { return verifyDump(globalSession().gameBaseDir); }

bool verifyOutput() {
  RandoSession& session = globalSession();
  return verifyOutput(session.outputDir, session.copyDumpFirst);
}
