// How the output folder of a run lies to the game dump, told by what the paths reach rather
// than how they are spelled. The run writes through writePath's answer: the folders of the
// output's path that exist, as the system resolves them (links, "." and "..", the case the
// file system keeps), then the folders still to be made, which may not go up with "..". The
// relation compares that path and the identity of the output and of every existing folder
// above it with every folder of the dump tree, so a second mount, another case or a link to
// the dump or to a folder in it is still the dump.
#pragma once
#include <filesystem>
#include <string>

enum struct FolderRelation {
  APART,
  SAME,    // the output folder is the dump
  INSIDE,  // the output folder lies inside the dump
  HOLDS,   // the dump lies inside the output folder
};

// The long form "\\?\X:\..." (or "\\?\UNC\...") of a Windows path as the plain path it names,
// which every call of the program takes; any other path as it is.
std::filesystem::path plainForm(const std::filesystem::path& path);

// The path a run writes the output folder through; empty, with the one line that says why,
// when its folders still to be made hold ".." or those that exist cannot be resolved.
std::filesystem::path writePath(const std::filesystem::path& output, std::string& failure);

FolderRelation relateFolders(const std::filesystem::path& dump, const std::filesystem::path& output);

// The one line that refuses an output folder over, inside or around the dump; empty for APART.
std::string folderRelationLine(FolderRelation relation, const std::filesystem::path& dump,
                               const std::filesystem::path& output);

// A path for a line of the log or the console: quoted, control characters escaped.
std::string quotedPath(const std::filesystem::path& path);
