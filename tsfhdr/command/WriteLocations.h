// Writes every placed item of the first world into the game: each location's modification
// queues edits on the game-file session, which run when the session repacks the game.
// Chests, actors and scaled actors of stage and room files take the item in their
// parameter and rotation bits; events, main-module bytes, custom symbols and boss rewards
// take its id as a byte.
#pragma once
#include <cstdint>
#include <vector>

#include "command/actor.h"
#include "logic/location_modification.hpp"

class Item;
class World;

// Gives the location kinds of the logic library their writers (writeLocations does it too).
void installGameLocationWriters();

// True when every location of worlds[0] queued its edits; stops at the first failure.
bool writeLocations(std::vector<World>& worlds);

// Index of the mask's lowest set bit, 255 for 0.
uint8_t lowestSetBit(uint32_t mask);
// Puts value into the parameter bits under mask; INVALID_MASK (logged) for a mask of 0.
ModificationError setParamBits(ACTR& actor, uint32_t mask, uint32_t value);
// Writes the chest type (0, 1 or 2) that matches the item into parameter bits 20-23.
ModificationError setChestType(ACTR& chest, const Item& item);
