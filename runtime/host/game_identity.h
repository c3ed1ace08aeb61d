// The one edition of the game that the runtime plays: its title identifiers and the SHA-1 of
// its main module. The values come with the build (see game_identity.cpp.in); tests and the
// sample title link an identity of their own.
#pragma once
#include <string>

#include "base/types.h"

namespace ks {
struct GameIdentity {
  std::string usa_title_id;  // 16 hex digits as meta.xml writes them
  std::string jpn_title_id;
  std::string eur_title_id;
  std::string rpx_sha1;  // 40 lower-case hex digits
  // The main module in the "moduleMatches" lists of graphic packs' patch files.
  u32 module_patch_id = 0;
};

// Defined by exactly one identity library linked into the program.
const GameIdentity& game_identity();
}  // namespace ks
