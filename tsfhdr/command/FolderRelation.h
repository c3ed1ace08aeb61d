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
#include <system_error>
#include <unordered_set>
#include <vector>

#include "platform/file_identity.h"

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
// secondMount: the relation was seen through a second mount of the dump, not by identities.
std::string folderRelationLine(FolderRelation relation, const std::filesystem::path& dump,
                               const std::filesystem::path& output, bool secondMount = false);

// A path for a line of the log or the console: quoted, control characters escaped.
std::string quotedPath(const std::filesystem::path& path);

struct IdentityHash {
  size_t operator()(const ks::platform::FileIdentity& id) const {
    return std::hash<u64>()(id.volume * 0x9E3779B97F4A7C15ull ^ id.index);
  }
};
using IdentitySet = std::unordered_set<ks::platform::FileIdentity, IdentityHash>;

// A folder tree as the system reads it: links to folders are followed, so a dump partly moved
// elsewhere through a link is whole. A folder met twice (by identity) is a loop. A folder that
// cannot be read is passed over and the walk goes on: what lies beyond it is the caller's to judge.
struct FolderTree {
  std::vector<std::filesystem::path> files;       // regular files (links to them too), relative, sorted
  IdentitySet folders;                            // the root and every folder reached
  IdentitySet fileIdentities;                     // with fileIdentities: every file's (a link's target's)
  std::vector<std::filesystem::path> unreadable;  // relative: folders whose entries could not be read
  std::vector<std::filesystem::path> untold;      // relative: entries whose status could not be read
  std::filesystem::path loop;                     // relative: the folder met a second time
};
// False with `error` set when the root cannot be read or the tree holds a loop (`loop` then
// names it); folders below that cannot be read are listed in `unreadable`, entries that cannot
// be told a file or a folder in `untold`.
bool walkFolderTree(const std::filesystem::path& root, FolderTree& tree, std::error_code& error,
                    bool fileIdentities = false);
// The files of walkFolderTree; a loop, a folder that cannot be read or an entry that cannot be
// told sets `error`.
std::vector<std::filesystem::path> filesFollowingLinks(const std::filesystem::path& root, std::error_code& error);
