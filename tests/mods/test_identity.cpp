// The identity the mods tests run under: the sample's title identifier and a module
// identifier of the tests' own.
#include "host/game_identity.h"

namespace ks {
const GameIdentity& game_identity() {
  static const GameIdentity id{"000500004B535431", "000500004B53544A", "000500004B535450",
                               "0000000000000000000000000000000000000000", 0x7E570001u};
  return id;
}
}  // namespace ks
