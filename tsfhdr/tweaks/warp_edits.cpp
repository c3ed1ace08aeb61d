/*
 * Builds stage-file records as byte strings, most significant byte first, and wraps them in edits
 * that append them to a parsed stage or particle file when the edit runs. The strings are complete
 * before an edit is returned and are captured by value, so a queued edit doesn't depend on the
 * caller's rows or on names looked up again later. Warp spawns and pot exits meet through spawn id
 * 0x45: one function writes it into the spawn, the other into the exits. Particle copies work in
 * two stages: an edit on the source scene looks the particles up and queues further edits on the
 * destination scenes.
 */
#include "tweaks/warp_edits.h"

#include <cstring>
#include <vector>

#include "seedgen/game_data.h"
#include "tweaks/edit_support.h"

namespace {
// Copies the float's bit pattern with memcpy, since reading it through a uint32_t pointer would
// break aliasing rules; 1.0f gives 0x3F800000.
uint32_t bitsOf(float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}
// Shifting from the top byte down gives the same order on any host: 0x12345678 is appended as 12
// 34 56 78.
void put32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>(v >> shift));
}
void put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v));
}
void putPosition(std::string& s, const CrossDungeonWarp& row) {
  put32(s, bitsOf(row.x));
  put32(s, bitsOf(row.y));
  put32(s, bitsOf(row.z));
}

EditResult jpcFailure(int line, JPCError error) {
  return formatFailure("JPCError", line, std::string(" (") + jpcErrorName(error) + ")");
}
}  // namespace

// The record is 32 bytes: name 0-7, parameter 8-11 with the room in its last byte, position 12-23,
// a zero half-word, the rotation at 26-27, then FF 45 FF FF. That puts the spawn id at byte 29,
// where the check below looks for it.
EditAction warpSpawnEdit(const CrossDungeonWarp& row) {
  std::string spawn = paddedName("Pell");
  spawn += std::string("\xFF\xFF\x70", 3);
  // Just the low six bits of the room are stored, so the two upper bits of this byte stay clear.
  spawn.push_back(static_cast<char>(row.room & 0x3F));
  putPosition(spawn, row);
  put16(spawn, 0);
  put16(spawn, row.yRotation);
  spawn += std::string("\xFF\x45\xFF\xFF", 4);
  return editOf<FileTypes::DZXFile>("warp spawn", [spawn](FileTypes::DZXFile& dzx) {
    DZXEntity* added = dzx.addEntity("PLYR", DZX_NO_LAYER);
    if (added == nullptr) return notAdded();
    added->data = spawn;
    // Counting after the insertion includes the new record, so a file that already had a 0x45
    // spawn gives 2 and the edit fails. The size test keeps shorter records from being read past
    // their end.
    size_t count = 0;
    for (DZXEntity* e : dzx.entitiesByType("PLYR"))
      if (e->data.size() > 29 && static_cast<uint8_t>(e->data[29]) == 0x45) ++count;
    if (count != 1) return EDIT_FAILURE("TweakError::MISSING_ENTITY");
    return editDone();
  });
}

EditAction warpPotEdit(const std::array<CrossDungeonWarp, 3>& group, uint32_t position) {
  std::array<std::string, 3> exits;
  for (size_t k = 0; k < 3; ++k) {
    exits[k] = paddedName(group[k].stageName);
    // Must equal the id warpSpawnEdit writes, or the exit would name a spawn that function didn't
    // add.
    exits[k] += '\x45';
    exits[k].push_back(static_cast<char>(group[k].room));
    exits[k] += std::string("\x04\xFF", 2);
  }
  // The remainder keeps the index within the three rows.
  const CrossDungeonWarp& self = group[position % 3];
  const std::string pot = randomizerGameData().stageEditNames.warpPotStem + std::to_string(position + 1);
  std::string tail;  // bytes 12-31
  putPosition(tail, self);
  put16(tail, 0xFFFF);
  put16(tail, self.yRotation);
  put32(tail, 0xFFFFFFFF);
  // The high nibble is the group value and the low nibble the position plus 2: group 2 gives 0x22,
  // 0x23 and 0x24 for positions 0 to 2.
  const uint32_t low = ((static_cast<uint32_t>(self.groupValue) << 4) & 0xF0) | ((position + 2) & 0x0F);
  return editOf<FileTypes::DZXFile>("warp pot", [exits, pot, tail, low](FileTypes::DZXFile& dzx) {
    uint32_t exit[3];
    for (size_t k = 0; k < 3; ++k) {
      DZXEntity* added = dzx.addEntity("SCLS", DZX_NO_LAYER);
      if (added == nullptr) return notAdded();
      added->data = exits[k];
      // The exit just added is the last of its type, so its index is the new count minus one. In a
      // file with four exits the three new ones get 4, 5 and 6. The pot's parameter has one byte
      // for each index.
      exit[k] = static_cast<uint8_t>(dzx.entitiesByType("SCLS").size() - 1);
    }
    std::string record = paddedName(pot);
    // The exits go in from the third down to the first: indices 4, 5 and 6 with a low byte of 0x22
    // give 0x06050422. The pot can be built only after the exits, because their indices depend on
    // what the file already holds.
    put32(record, exit[2] << 24 | exit[1] << 16 | exit[0] << 8 | low);
    record += tail;
    DZXEntity* added = dzx.addEntity("ACTR", DZX_NO_LAYER);
    if (added == nullptr) return notAdded();
    added->data = record;
    return editDone();
  });
}

namespace {
// Queues on every destination a copy of each particle followed by its texture names; a
// source without one of the particles queues nothing (logged, 0).
EditAction copyParticles(std::vector<uint16_t> ids, std::vector<RandoSession::CacheEntry*> destinations) {
  return editOf<FileTypes::JPC>("particle copy", [ids, destinations](FileTypes::JPC& source) {
    // Particles and destinations are checked in full before the first edit is queued, so a missing
    // one can't leave a scene with part of the set.
    std::vector<const JPCParticle*> found;
    for (const uint16_t id : ids) found.push_back(source.particleById(id));
    bool complete = true;
    for (const JPCParticle* p : found) complete = complete && p != nullptr;
    for (const RandoSession::CacheEntry* d : destinations) complete = complete && d != nullptr;
    if (!complete) return EDIT_FAILURE("TweakError::MISSING_ENTITY");
    // Used when a destination no longer accepts edits; edits queued before that point stay queued.
    const auto late = [] { return editFailed("a scene was repacked before the particles could be copied into it"); };
    for (const JPCParticle* p : found) {
      for (RandoSession::CacheEntry* d : destinations)
        if (!d->queueFollowOn(addParticleEdit(*p))) return late();
      // A particle without a texture chunk uses no textures.
      if (!p->tdb1) continue;
      for (const std::string& name : p->tdb1->textureNames)
        for (RandoSession::CacheEntry* d : destinations)
          if (!d->queueFollowOn(addTextureEdit(name))) return late();
    }
    return editDone();
  });
}

// Turns hex text into the bytes after the 8-byte name. Spaces may stand only between whole pairs,
// since two characters are read at a time. The literals in this file hold 28 bytes, which makes
// records of 36.
std::string scob(const std::string& name, const char* bytes8to35) {
  std::string r = paddedName(name);
  for (const char* p = bytes8to35; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    r.push_back(static_cast<char>(std::stoul(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return r;
}
}  // namespace

EditAction particleCopyEdit(RandoSession::CacheEntry* first, RandoSession::CacheEntry* second) {
  return copyParticles({kWarpParticles.begin(), kWarpParticles.end()}, {first, second});
}

EditAction shortcutParticleEdit(RandoSession::CacheEntry* destination) { return copyParticles({0x8225}, {destination}); }

EditAction shortcutWarpPointEdit() {
  const StageEditNames& n = randomizerGameData().stageEditNames;
  const std::string a = scob(n.triggerAreaSwitchActor, "0003FF7F 484024ED 454499B1 48417B63 000000000000FFFF961428FF");
  const std::string b = scob(n.warpPointActor, "10FF067F 48541686 420BFFF8 483ED3ED 000000000000FFFF0A0A0AFF");
  return editOf<FileTypes::DZXFile>("shortcut warp point", [a, b](FileTypes::DZXFile& dzx) {
    // The && stops at the first refusal, so the second object isn't tried when the first wasn't
    // added.
    return addRecord(dzx, "SCOB", a) && addRecord(dzx, "SCOB", b) ? editDone() : notAdded();
  });
}

EditAction shortcutExitEdit(std::string stageName, uint8_t spawnId, uint8_t room) {
  std::string exit = paddedName(stageName);
  exit.push_back(static_cast<char>(spawnId));
  exit.push_back(static_cast<char>(room));
  // The count form is needed for zero bytes, as a "\0\0" literal would be taken as empty text. The
  // exit is 12 bytes long, like those of the warp pots.
  exit += std::string(2, '\0');
  const std::string c = scob(randomizerGameData().stageEditNames.warpPointActor,
                             "10FF037E 483FC7C6 4289CAC4 C844BDDA 000000000000FFFF0A0A0AFF");
  return editOf<FileTypes::DZXFile>("shortcut exit", [exit, c](FileTypes::DZXFile& dzx) {
    return addRecord(dzx, "SCLS", exit) && addRecord(dzx, "SCOB", c) ? editDone() : notAdded();
  });
}

EditAction volcanoSwitchEdit() {
  const std::string d = scob(randomizerGameData().stageEditNames.triggerAreaSwitchActor,
                             "0003FF7F C3957D53 4495949C C592145A 000000000000FFFF0A0A0AFF");
  return editOf<FileTypes::DZXFile>("volcano switch", [d](FileTypes::DZXFile& dzx) {
    return addRecord(dzx, "SCOB", d) ? editDone() : notAdded();
  });
}

EditAction addParticleEdit(JPCParticle particle) {
  return editOf<FileTypes::JPC>("add particle", [particle = std::move(particle)](FileTypes::JPC& jpc) {
    // __LINE__ is expanded here and not inside jpcFailure, so the log tells a rejected particle
    // from a rejected texture.
    if (const JPCError error = jpc.addParticle(particle); error != JPCError::NONE) return jpcFailure(__LINE__, error);
    return editDone();
  });
}

// Copied particles may share a texture, so the same name can be queued more than once for one
// scene; the later edits then succeed without a change.
EditAction addTextureEdit(std::string name) {
  return editOf<FileTypes::JPC>("add texture", [name = std::move(name)](FileTypes::JPC& jpc) {
    // A texture the scene lists already is there: the edit is made.
    if (jpc.textures.count(name)) return editDone();
    if (const JPCError error = jpc.addTexture(name); error != JPCError::NONE) return jpcFailure(__LINE__, error);
    return editDone();
  });
}
