// Event-list edits that cut scenes short: the spirit's event (actions kept 7, 7, 5, with
// the ending flags taken from the last kept ones) and the auction's intro (camera steps 3
// and 4 removed). A missing event or actor, or an actor with fewer actions than the edit
// needs, is logged ("MISSING_EVENT") and the list left as it was (0).
#pragma once

#include "command/RandoSession.h"

EditAction spiritEventEdit();
EditAction auctionIntroEdit();

// The tower's guardians placed in any order: each finishing event handles only its own
// guardian, the monument gets the appearing event, and the finishing events play faster.
// The eight steps run in order and draw flag ids in that order. A missing event, actor,
// action or property is logged ("MISSING_EVENT") and ends the rewrite with 0; the steps
// before it stay. Too few free flag ids for a step: logged (EventlistError), 8, the step
// not begun.
EditAction towerGuardianEventEdit();
