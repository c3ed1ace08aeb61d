// Warp pots between dungeon rooms: each room gets an arrival spawn and a pot whose
// parameter names three new exits, one per room of its group; the pots' particles and
// their texture names are copied from one particle scene into two others through edits
// queued on those scenes' entries (which the tweak keeps waiting until the source is
// repacked).
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "command/RandoSession.h"
#include "filetypes/jpc.h"

// One row of a warp table.
struct CrossDungeonWarp {
  std::string stageName;
  uint8_t room = 0;
  float x = 0, y = 0, z = 0;
  uint16_t yRotation = 0;
  uint8_t groupValue = 0;
};

// Adds the arrival spawn 0x45; 0 (logged, the record kept) unless the file then holds
// exactly one spawn of that id.
EditAction warpSpawnEdit(const CrossDungeonWarp& row);
// Adds the group's three exits and the pot of position (0-2) in its group.
EditAction warpPotEdit(const std::array<CrossDungeonWarp, 3>& group, uint32_t position);

// The particles the pots show, in copy order.
inline constexpr std::array<uint16_t, 5> kWarpParticles{0x8161, 0x8162, 0x8165, 0x8166, 0x8112};
// On the source scene: queues on each destination a copy of every particle, each followed
// by its texture names. A source without one of the particles queues nothing (logged, 0).
EditAction particleCopyEdit(RandoSession::CacheEntry* first, RandoSession::CacheEntry* second);
// Nested edits; a rejected particle or texture logs "Encountered JPCError on line <n>" and
// gives 8. A texture name already present is left alone (1).
EditAction addParticleEdit(JPCParticle particle);
EditAction addTextureEdit(std::string name);

// Shortcut warps: two objects in ocean room 41, an exit (stage name cut or padded to 8,
// spawn id, room) with its warp point in ocean room 13, a switch on the volcano island, and
// particle 0x8225 with its textures copied to one destination scene.
EditAction shortcutWarpPointEdit();
EditAction shortcutExitEdit(std::string stageName, uint8_t spawnId, uint8_t room);
EditAction volcanoSwitchEdit();
EditAction shortcutParticleEdit(RandoSession::CacheEntry* destination);
