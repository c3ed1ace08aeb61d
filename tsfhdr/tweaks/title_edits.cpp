/*
 * Rewrites chosen element texts in the title's XML files through one shared edit. The three public
 * edit functions pair a file name with a list of texts, xmlEdit() wraps the pair into an edit on a
 * raw file, and setElementTexts() parses, changes and prints the document. The lists are
 * function-local statics, because the edit runs later and keeps only a reference to its list.
 * checkRandomizerTitleId() stands apart and compares the copy's identifier with the game's.
 */
#include "tweaks/title_edits.h"

#include <algorithm>
#include <cctype>

#include <tinyxml2.h>

#include "seedgen/game_data.h"
#include "tweaks/edit_support.h"
#include "utility/error_log.h"

namespace {
EditAction xmlEdit(const char* name, const ElementTexts& texts) {
  // Captures texts by reference, so a caller must pass a list that outlives the queued edit; a
  // temporary would leave the reference dangling when the edit runs.
  return guardEdit(name, [name, &texts](RandoSession*, FileType* file) -> EditResult {
    auto* raw = editTarget<RawFile>(file);
    if (raw == nullptr) return wrongFileClass();
    std::string xml = raw->data.str();
    std::vector<std::string> missing;
    if (!setElementTexts(xml, texts, &missing))
      return EDIT_FAILURE(std::string("unexpected XML in the ") + name + " file");
    // Without its title identifier the copy could pass for the game itself.
    if (std::find(missing.begin(), missing.end(), "title_id") != missing.end())
      return editFailed(std::string("The ") + name + " file has no element title_id");
    raw->data.str(xml);
    // Replacing the text leaves the stream's state flags as earlier reads set them, and a seek
    // fails while the fail flag is set, so the flags are cleared before both positions go to the
    // start.
    raw->data.clear();
    raw->data.seekg(0);
    raw->data.seekp(0);
    // Optional by design (a file may lack some of the names): the elements that
    // are there are set, and the run tells of the others.
    if (!missing.empty()) {
      std::string list;
      for (const std::string& element : missing) list += (list.empty() ? "" : ", ") + element;
      ErrorLog::getInstance().log(std::string("The ") + name + " file has no element " + list + "; the others are set");
      return editSkipped(std::string("the ") + name + " file has no element " + list + "; the others are set");
    }
    return editDone();
  });
}

bool isTitleIdForm(const std::string& id) {
  if (id.size() != 16) return false;
  for (const char c : id)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Compares without regard to case, since hex digits may be written either way: "4b" and "4B" are
// the same identifier.
bool sameId(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
}  // namespace

std::string checkRandomizerTitleId(const RandomizerGameData& game) {
  if (!isTitleIdForm(kRandomizerTitleId)) return "the randomizer's title identifier is not 16 hex digits";
  for (const std::string* id : {&game.usTitleId, &game.jpTitleId, &game.euTitleId})
    if (sameId(*id, kRandomizerTitleId)) return "the randomizer's title identifier is the game's " + *id;
  return {};
}

bool setElementTexts(std::string& xml, const ElementTexts& texts, std::vector<std::string>* missing) {
  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return false;
  tinyxml2::XMLElement* root = document.FirstChildElement();
  if (root == nullptr) return false;
  std::vector<tinyxml2::XMLElement*> elements;
  std::vector<std::string> absent;
  // Looks up every element before any text is set. The elements vector stays parallel to texts,
  // with a null pointer where a name is absent; only direct children of the root count, and of
  // several with one name the first is taken.
  for (const auto& [name, text] : texts) {
    tinyxml2::XMLElement* element = root->FirstChildElement(name.c_str());
    if (element == nullptr) absent.push_back(name);
    elements.push_back(element);
  }
  // The test for an empty list keeps 0 absent of 0 from counting as "all missing"; such a call
  // just prints the document again.
  if (!texts.empty() && absent.size() == texts.size()) return false;
  if (!absent.empty() && missing == nullptr) return false;
  for (size_t i = 0; i < texts.size(); ++i)
    if (elements[i] != nullptr) elements[i]->SetText(texts[i].second.c_str());
  // Both outputs, missing and xml, are written only after the last failing return, so a false
  // result leaves them as they were.
  if (missing != nullptr) *missing = std::move(absent);
  tinyxml2::XMLPrinter printer;
  document.Print(&printer);
  xml.assign(printer.CStr());
  return true;
}

const ElementTexts& titleNameTexts() {
  // Built once, on the first call: four long names of two lines, four short names of one line, and
  // the identifier.
  static const ElementTexts texts = [] {
    const std::string title = "The Starfold HD Randomizer";
    const std::string longName = "LEGEND SAGA\n" + title;
    ElementTexts t;
    for (const char* language : {"en", "fr", "es", "pt"}) t.emplace_back(std::string("longname_") + language, longName);
    for (const char* language : {"en", "fr", "es", "pt"}) t.emplace_back(std::string("shortname_") + language, title);
    t.emplace_back("title_id", kRandomizerTitleId);
    return t;
  }();
  return texts;
}

EditAction titleNameEdit() { return xmlEdit("meta.xml", titleNameTexts()); }

EditAction titleIdEdit() {
  static const ElementTexts texts{{"title_id", kRandomizerTitleId}};
  return xmlEdit("app.xml", texts);
}

EditAction codeSizeLimitEdit() {
  static const ElementTexts texts{{"max_codesize", "02080000"}};
  return xmlEdit("cos.xml", texts);
}
