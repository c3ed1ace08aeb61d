// Edits that keep shuffled entrances consistent: the ocean stage's "fall" event takes the
// destination of room 41's eighth exit (copied when the room is repacked and handed on to
// the event list's entry), and four rooms get a spawn flag and an exit byte. Results: 1
// done, 0 for a file of another class or a file without the records, event, actor,
// action or properties the edit needs (logged, nothing changed).
#pragma once
#include <string>

#include "command/RandoSession.h"

// Queued on room 41; queues the fall edit on eventList, an entry that the tweak keeps
// waiting (through its top-level entry) until this room is repacked.
EditAction exitCopyEdit(RandoSession::CacheEntry* eventList);
// The fall event's stage change from an exit record (12 bytes).
EditAction fallEventEdit(std::string exitRecord);

// Spawn flag edits 1 to 4: the underground room, ocean room 44, the shop room, ocean room 11.
EditAction spawnFlagEdit(int which);
