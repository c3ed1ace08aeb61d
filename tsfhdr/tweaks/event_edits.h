// Event-list edits that cut scenes short: the spirit's event (actions kept 7, 7, 5, with
// the ending flags taken from the last kept ones) and the auction's intro (camera steps 3
// and 4 removed). A missing event or actor, or an actor with fewer actions than the edit
// needs, is logged ("MISSING_EVENT") and the list left as it was (0).
#pragma once

#include "command/RandoSession.h"

EditAction spiritEventEdit();
EditAction auctionIntroEdit();
