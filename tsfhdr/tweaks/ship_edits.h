// Edits that put the pirate ship at the town island and stage a short scene in the ship's own
// stage: the ship copied to the room's default layer, the ship room's actors, two empty
// messages, the scene's event, a code byte and the stage file's entry for the event. Class
// and event names come from the game-data file (taken when the edit is made).
#pragma once
#include "command/RandoSession.h"

// On the town island's ocean room: the last ship of layer 2 copied to the layerless chunk
// with its third parameter byte 0. None on layer 2: logged (MISSING_ENTITY), 0, unchanged.
EditAction pirateShipCopyEdit();
// On the ship stage's room 0: one actor blanked on layers 2 and 3, five records added, the
// doors of layers 2 and 3 given the parameter byte 0xC4.
EditAction shipRoomSceneEdit();
// On each language's messages: "03008" attribute byte 10 := 0x6A; "00849" and "00850" added.
EditAction shipSceneMessageEdit();
// On the ship stage's event list: the scene's event with the camera, the ship character and
// the player. Fewer free flag ids than the event needs: logged (EventlistError), 8, unchanged.
EditAction shipSceneEventEdit();
// On the main module: the byte 5 at 0x101BFFC4 (7 after a failed store).
EditAction shipSceneCodeEdit();
// On the ship stage's stage file: the EVNT entry that names the scene's event.
EditAction shipSceneEntryEdit();
