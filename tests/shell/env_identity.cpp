// The edition a test run of the start-up accepts: its main module's digest comes from
// KS_TEST_IDENTITY_SHA1, so a generated dump can pass the dump check.
#include <cstdlib>

#include "host/game_identity.h"

namespace ks {
const GameIdentity& game_identity() {
  static const GameIdentity id{"000500004B535431", "000500004B53544A", "000500004B535450",
                               std::getenv("KS_TEST_IDENTITY_SHA1") ? std::getenv("KS_TEST_IDENTITY_SHA1") : ""};
  return id;
}
}  // namespace ks
