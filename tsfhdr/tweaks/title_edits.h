// Edits of the title's XML files: the copy's own names and title identifier (meta.xml and
// app.xml) and the raised code-size limit (cos.xml). Each parses the file, sets the texts of
// children of the document's first element and replaces the file's whole content with the
// printed document: 1. Children that are missing are logged in one line and the others set.
// A file that does not parse or lacks the root or every child is left unchanged with one log
// line: 0.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "command/RandoSession.h"

struct RandomizerGameData;

// The randomized copy's title identifier: 16 hex digits of this program's own.
inline constexpr const char* kRandomizerTitleId = "000500004B535452";
// The empty text when the identifier has the game's form and differs from the game's
// three; otherwise what is wrong.
std::string checkRandomizerTitleId(const RandomizerGameData& game);

using ElementTexts = std::vector<std::pair<std::string, std::string>>;
// Sets each element's text, in order, and puts the printed document into xml; false (xml
// unchanged) when the text does not parse, the root or every element is missing, or (without
// missing) any element is. With missing, the elements that exist are set and the absent ones'
// names are put there.
bool setElementTexts(std::string& xml, const ElementTexts& texts, std::vector<std::string>* missing = nullptr);

const ElementTexts& titleNameTexts();
EditAction titleNameEdit();
EditAction titleIdEdit();
EditAction codeSizeLimitEdit();
