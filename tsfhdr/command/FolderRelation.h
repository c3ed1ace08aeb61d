// How the output folder of a run lies to the game dump, told by what the paths reach rather
// than how they are spelled: canonical paths (links resolved; for a folder that does not exist
// yet, its nearest existing parent) and the file identity of every existing folder on the way,
// so a second mount, another case or a link to the dump is still the dump.
#pragma once
#include <filesystem>
#include <string>

enum struct FolderRelation {
  APART,
  SAME,    // the output folder is the dump
  INSIDE,  // the output folder lies inside the dump
  HOLDS,   // the dump lies inside the output folder
};

FolderRelation relateFolders(const std::filesystem::path& dump, const std::filesystem::path& output);

// The one line that refuses an output folder over, inside or around the dump; empty for APART.
std::string folderRelationLine(FolderRelation relation, const std::filesystem::path& dump,
                               const std::filesystem::path& output);
