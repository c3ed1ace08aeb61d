/*
 * Picks the shaders for a draw in two tiers: a hash of the relevant registers finds a cached set,
 * and on a miss the guest programs are hashed, looked up in the registry's chains and translated
 * if no match is found there. Everything hangs on one unguarded state object, so selection,
 * eviction and pruning must run on the same thread. Cache entries and shaders refer to each other,
 * an entry by pointers and a shader by the keys of the entries that use it. Eviction has to undo
 * both sides, while the separate list of keys is tidied later by pruning.
 */
#include "shaders/selection.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <atomic>

#include "core/guest_memory.h"
#include "host/lib_support.h"
#include "latte/active_shaders.h"
#include "latte/command_processor.h"
#include "latte/fetch_shader.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"
#include "latte/surface_copy.h"
#include "shaders/ps_input_table.h"
#include "shaders/registry.h"
#include "shaders/shader_cache.h"
#include "shaders/translator.h"

namespace {
// Limits of one pruning call: at most 30 list positions are looked at and 8 entries evicted, so
// the work per frame stays bounded however large the cache grows. An entry becomes old enough at
// an age of 300 finished frames.
constexpr u32 kPruneRounds = 30;
constexpr u32 kPruneEvictions = 8;
constexpr u32 kPruneAge = 300;

// Rotates left; n must be 1 to 63, since 0 would shift right by 64, which is undefined.
u64 rotl(u64 v, u32 n) { return (v << n) | (v >> (64 - n)); }

// The last program hashed in one role, with its result. It is recognised by host pointer and size
// alone, not by its contents.
struct ProgramMemo {
  u64 p = 0, q = 0, id = 0;
  const void* program = nullptr;
  u32 size = 0;
};

struct SelectionState {
  // Entries live inside the flat map, so an insertion may move them: a reference to a set must not
  // be held across one.
  absl::flat_hash_map<u64, LatteDrawShaderSet> cache;
  // Keys in the order pruning walks them, with cursor as its position. A key may outlive its entry
  // here, because eviction leaves the list alone.
  std::vector<u64> keys;
  size_t cursor = 0;
  // Atomic so that the counts can be read from another thread; relaxed order suffices, as no other
  // data is published through them.
  std::atomic<u32> sets{0}, variants{0};
  ProgramMemo vertexMemo, geometryMemo, pixelMemo, fetchMemo, copyMemo;
  u64 vertexBaseHash = 0, geometryBaseHash = 0, pixelBaseHash = 0;
  absl::flat_hash_set<u32> reportedAddresses;
  u64 errorProgram = 0;  // the base hash of the program that failed the last selection
};
SelectionState& sel() {
  static SelectionState s;
  return s;
}

// One program of the draw: byte address, byte size and host pointer (null when absent).
struct Program {
  u32 address = 0, size = 0;
  const u32* words = nullptr;
  u64 descriptor() const { return static_cast<u64>(address) << 32 | size; }
  const u8* bytes() const { return reinterpret_cast<const u8*>(words); }
};

Program program_at(const u32* r, u32 addressRegister, u32 sizeRegister) {
  Program p;
  // The registers count in units of 256 bytes for the address and 8 bytes for the size: 0x1000 and
  // 0x20 give address 0x100000 and 0x100 bytes.
  p.address = r[addressRegister] * 256;
  p.size = r[sizeRegister] * 8;
  if (p.address != 0) p.words = reinterpret_cast<const u32*>(ks::mem::host_ptr(p.address));
  return p;
}

// The programs come from the game: one outside committed guest memory is never read.
bool program_readable(const Program& p) {
  // An empty program has nothing to read, so it passes even at address 0. A nonzero size at
  // address 0 fails.
  if (p.size == 0) return true;
  if (p.address != 0 && ks::mem::is_guest_range(p.address, p.size)) return true;
  // The set remembers addresses already logged, so a draw repeated each frame reports its bad
  // program once.
  if (sel().reportedAddresses.insert(p.address).second)
    lib_bridge::log_formatted(0, "Shader program at 0x{:08x} ({} bytes) lies outside guest memory; its draws are skipped",
                              p.address, p.size);
  return false;
}

// Returns the memoised hash while pointer and size are unchanged. A program rewritten in place
// therefore keeps its old hash until LatteShader_ResetProgramHashCache runs. An absent program
// hashes to zeros and clears the memo.
LatteProgramHash hash_cached(const Program& program, ProgramMemo& memo) {
  if (!program.words) {
    memo = ProgramMemo{};
    return {0, 0, 0};
  }
  if (memo.program == program.words && memo.size == program.size) return {memo.p, memo.q, memo.id};
  const LatteProgramHash h = LatteShader_HashProgram(program.words, program.size);
  memo = {h.p, h.q, h.id, program.words, program.size};
  return h;
}

// Spreads each input bit over the whole word. Every step is reversible, so different inputs give
// different results; 0 stays 0.
u64 mix(u64 x) {
  u64 z = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// One shader can occur in several variants of the same entry, yet its list must name the key once.
// The linear search keeps that rule.
void add_key_once(std::vector<u64>& keys, u64 key) {
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}

void remove_key(std::vector<u64>& keys, u64 key) { keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end()); }

// The first shader of a set that carries the error; 0 when none does.
u64 error_program(const LatteTranslatedShader* vs, const LatteTranslatedShader* ps, const LatteTranslatedShader* gs) {
  for (const LatteTranslatedShader* shader : {vs, ps, gs})
    if (shader && shader->hasError) return shader->baseHash;
  return 0;
}

// Only ever raises the flag, so one good stage cannot hide another's error;
// LatteShader_SelectForDraw clears it before the stages run.
void flag_error(const LatteTranslatedShader* shader) {
  if (shader && shader->hasError) LatteShader_SetShaderErrorFlag(1);
}

LatteTranslatorOutput fresh_output() {
  LatteTranslatorOutput output;
  output.Reset();
  return output;
}

const u32* live_registers() { return g_latte_registers.registers.data(); }

// Translates against the live registers, then registers the result. The identity is set before the
// shader joins its chain, because find_in_chain compares it. A failed shader is kept out of the
// disk cache but still registered, so later draws with the same state find it and its error
// instead of translating again.
LatteTranslatedShader* translate_vertex(u64 baseHash, u64 identity, const Program& vs, bool geometryOn,
                                        LatteVertexFetch* fetch, const Program& fs) {
  const u32* r = live_registers();
  LatteTranslatorOptions options;
  LatteShader_GetTranslatorOptions(&options, geometryOn);
  LatteTranslatorOutput output = fresh_output();
  LatteShaderTranslator_TranslateVertexShader(baseHash, r, vs.words, vs.size, fetch, &options, &output);
  LatteTranslatedShader* shader = LatteShader_CreateFromTranslatorOutput(&output, baseHash, true, 0, r);
  shader->programIdentity = identity;
  if (!shader->hasError)
    LatteShaderCache_WriteVertexShader(baseHash, shader->auxHash, identity, fs.bytes(), fs.size, vs.bytes(), vs.size,
                                       r, geometryOn);
  LatteShader_DumpSource(baseHash, LatteShader_PackAuxHash(shader), shader);
  LatteShader_DumpBinary(baseHash, LatteShader_PackAuxHash(shader), 1, vs.words, vs.size);
  LatteShader_CreateRendererShader(shader);
  LatteShader_AddToRegistry(shader, baseHash, shader->auxHash);
  return shader;
}

// Works as translate_vertex does, with two additions: the copy program is translated and stored
// along with the geometry program, and the vertex shader's ring parameter count is an input, so
// the vertex shader must exist first.
LatteTranslatedShader* translate_geometry(u64 baseHash, u64 identity, const Program& gs, const Program& copy,
                                          const LatteTranslatedShader* vertexShader) {
  const u32* r = live_registers();
  LatteTranslatorOptions options;
  LatteShader_GetTranslatorOptions(&options, true);
  LatteTranslatorOutput output = fresh_output();
  LatteShaderTranslator_TranslateGeometryShader(baseHash, r, gs.words, gs.size, copy.words, copy.size,
                                                vertexShader->ringParameterCount, &options, &output);
  LatteTranslatedShader* shader = LatteShader_CreateFromTranslatorOutput(&output, baseHash, true, 0, r);
  shader->programIdentity = identity;
  if (!shader->hasError)
    LatteShaderCache_WriteGeometryShader(baseHash, shader->auxHash, identity, gs.bytes(), gs.size, copy.bytes(),
                                         copy.size, r, r + LATTE_SPECIAL_STATE_BASE, vertexShader->ringParameterCount);
  LatteShader_DumpSource(baseHash, LatteShader_PackAuxHash(shader), shader);
  LatteShader_DumpBinary(baseHash, LatteShader_PackAuxHash(shader), 2, gs.words, gs.size);
  LatteShader_DumpBinary(baseHash, LatteShader_PackAuxHash(shader), 4, copy.words, copy.size);
  LatteShader_CreateRendererShader(shader);
  LatteShader_AddToRegistry(shader, baseHash, shader->auxHash);
  return shader;
}

LatteTranslatedShader* translate_pixel(u64 baseHash, u64 identity, const Program& ps, bool geometryOn) {
  const u32* r = live_registers();
  LatteTranslatorOptions options;
  LatteShader_GetTranslatorOptions(&options, geometryOn);
  LatteTranslatorOutput output = fresh_output();
  LatteShaderTranslator_TranslatePixelShader(baseHash, r, ps.words, ps.size, &options, &output);
  LatteTranslatedShader* shader = LatteShader_CreateFromTranslatorOutput(&output, baseHash, true, 0, r);
  shader->programIdentity = identity;
  LatteShader_DumpSource(baseHash, LatteShader_PackAuxHash(shader), shader);
  LatteShader_DumpBinary(baseHash, LatteShader_PackAuxHash(shader), 3, ps.words, ps.size);
  LatteShader_CreateRendererShader(shader);
  // Unlike in the other two stages, the record is written after the renderer shader is created, so
  // the error flag is read as that call leaves it.
  if (!shader->hasError)
    LatteShaderCache_WritePixelShader(baseHash, shader->auxHash, identity, ps.bytes(), ps.size, r, geometryOn);
  LatteShader_AddToRegistry(shader, baseHash, shader->auxHash);
  return shader;
}

// The first shader of the chain translated from these programs whose recorded state the live
// registers hold exactly; the base hash only picks the chain.
template <typename Also>
LatteTranslatedShader* find_in_chain(u32 shaderType, u64 baseHash, u64 identity, const u32* r, Also also) {
  // Programs with different contents can share a base hash, and one program can have several
  // shaders for different register states. Identity settles the first case, the recorded state the
  // second, and the extra predicate adds what a stage needs beyond both.
  for (LatteTranslatedShader* s = LatteShader_FindChain(shaderType, baseHash); s; s = s->next)
    if (s->programIdentity == identity && LatteShader_StateMatches(s, r) && also(s)) return s;
  return nullptr;
}

bool always(const LatteTranslatedShader*) { return true; }

// The fetch program's id goes into the identity as well as its key into the base hash, so the same
// vertex program beside another fetch program gets its own shader. Without a fetch shader the key
// counts as 0.
LatteTranslatedShader* vertex_shader(const Program& vs, bool geometryOn, LatteVertexFetch* fetch, const Program& fs) {
  SelectionState& s = sel();
  const u32* r = live_registers();
  const LatteProgramHash h = hash_cached(vs, s.vertexMemo);
  const u64 base =
      LatteShader_VertexBaseHash(h, fetch ? fetch->registryKey : 0, LatteShader_GetPSInputTable()->hash, r, geometryOn);
  s.vertexBaseHash = base;
  const u64 identity = LatteShader_ProgramIdentity(h.id, hash_cached(fs, s.fetchMemo).id);
  LatteTranslatedShader* shader = find_in_chain(0, base, identity, r, always);
  if (!shader) shader = translate_vertex(base, identity, vs, geometryOn, fetch, fs);
  flag_error(shader);
  return shader;
}

// With the geometry stage on, the geometry program enters both the base hash and the identity, so
// one pixel program has separate shaders per geometry program. With it off, zeros stand in for
// that hash.
LatteTranslatedShader* pixel_shader(const Program& ps, bool geometryOn, const Program& gs) {
  SelectionState& s = sel();
  const u32* r = live_registers();
  const LatteProgramHash h = hash_cached(ps, s.pixelMemo);
  // The geometry program of this draw, not the one an earlier selection hashed last.
  const LatteProgramHash g = geometryOn ? hash_cached(gs, s.geometryMemo) : LatteProgramHash{0, 0, 0};
  const u64 base = LatteShader_PixelBaseHash(h, LatteShader_GetPSInputTable()->hash, g.p);
  s.pixelBaseHash = base;
  const u64 identity = LatteShader_ProgramIdentity(h.id, g.id);
  LatteTranslatedShader* shader = find_in_chain(1, base, identity, r, always);
  if (!shader) shader = translate_pixel(base, identity, ps, geometryOn);
  flag_error(shader);
  return shader;
}

// Returns null when the stage is off, which callers take as "no geometry shader" and not as an
// error.
LatteTranslatedShader* geometry_shader(bool geometryOn, const Program& gs, const Program& copy,
                                       const LatteTranslatedShader* vertexShader) {
  SelectionState& s = sel();
  if (!geometryOn || !vertexShader) {
    s.geometryBaseHash = 0;
    return nullptr;
  }
  const LatteProgramHash h = hash_cached(gs, s.geometryMemo);
  const u32* r = live_registers();
  const u32 ring = vertexShader->ringParameterCount;
  const u64 base = LatteShader_GeometryBaseHash(h, ring, r);
  s.geometryBaseHash = base;
  const u64 identity = LatteShader_ProgramIdentity(h.id, hash_cached(copy, s.copyMemo).id);
  // The ring parameter count comes from the vertex shader and not from a register, so the state
  // comparison is supplemented by an explicit check of it.
  LatteTranslatedShader* shader = find_in_chain(
      2, base, identity, r, [ring](const LatteTranslatedShader* c) { return c->vertexRingParameterCount == ring; });
  if (!shader) shader = translate_geometry(base, identity, gs, copy, vertexShader);
  flag_error(shader);
  return shader;
}

// A set's shaders serve the draw when the live registers hold the state each was made from.
bool serves(const LatteTranslatedShader* vs, const LatteTranslatedShader* ps, const LatteTranslatedShader* gs,
            const u32* r) {
  // A set without a geometry shader passes on the other two alone; the vertex and pixel shaders
  // must not be null.
  return LatteShader_StateMatches(vs, r) && LatteShader_StateMatches(ps, r) && (!gs || LatteShader_StateMatches(gs, r));
}

void frame_end() { LatteShader_PruneDrawStateCache(); }
}  // namespace

// Runs three hashes over the 32-bit words in one pass. A single word 1 gives p = 8 (0 + 1, rotated
// by 3) and q = 1 << 57. Bytes past the last full word are not read, but the size still enters id.
// A null program or one under 4 bytes leaves p and q at 0.
LatteProgramHash LatteShader_HashProgram(const void* program, u32 size) {
  u64 p = 0, q = 0, id = 0xCBF29CE484222325ull;
  if (program && size >= 4) {
    const u32* words = static_cast<const u32*>(program);
    for (u32 i = 0; i < size / 4; ++i) {
      const u32 w = words[i];
      p = rotl(p + w, 3);
      q = rotl(q ^ w, 57);
      id = (id ^ w) * 0x100000001B3ull;
    }
  }
  return {p, q, mix(id ^ size)};
}

// The outer mix makes the roles unequal: swapping the two ids gives another identity. The added
// constant keeps a besideId of 0 from contributing 0, since mix(0) is 0.
u64 LatteShader_ProgramIdentity(u64 programId, u64 besideId) { return mix(programId ^ mix(besideId + 0x9E3779B97F4A7C15ull)); }

// The sum is the shader's name for graphic packs and cache records, so changing any constant
// renames shaders and breaks those matches. Example: geometry on, r[0x2256] = 0x11 and the other
// registers 0 add 0x43F + 0x1111 + 0xD = 0x155D to the hashes and keys.
u64 LatteShader_VertexBaseHash(LatteProgramHash h, u64 fetchKey, u64 psInputHash, const u32* r, bool geometryOn) {
  u64 base = h.p + h.q + fetchKey + psInputHash + (r[0xA206] ^ 0x43F);
  if (geometryOn) base += 0x1111;
  if (r[0x2256] == 1)
    base += 0x47;
  else if (r[0x2256] == 0x11)
    base += 0xD;
  if (r[0xA2AC] != 0) base += 0x15;
  if (r[0xA204] & 0x80000) base += 0x1537;
  return base;
}

u64 LatteShader_GeometryBaseHash(LatteProgramHash h, u32 vertexRingParameterCount, const u32* r) {
  u64 base = h.p + h.q + vertexRingParameterCount;
  if (r[0xA2AC] != 0) base += 0x15;
  return base;
}

u64 LatteShader_PixelBaseHash(LatteProgramHash h, u64 psInputHash, u64 geometryProgramP) {
  return h.p + h.q + psInputHash + geometryProgramP;
}

namespace {
// Multiplies in 32 bits before widening, so an oversized register wraps just as in program_at and
// cannot spill into the other half.
u64 descriptor(const u32* r, u32 addressRegister, u32 sizeRegister) {
  return static_cast<u64>(r[addressRegister] * 256) << 32 | static_cast<u32>(r[sizeRegister] * 8);
}
}  // namespace

// Value-initialised so that the spare field is zero too, as the record is compared byte by byte.
LatteDrawStateInputs LatteShader_DrawStateInputs(const u32* r) {
  const bool geometryOn = (r[0xA290] & 3) != 0;
  LatteDrawStateInputs in{};
  in.fetch = descriptor(r, 0xA225, 0xA226);
  // The geometry stage changes what the register pairs mean: with it on, 0xA216 and 0xA217 locate
  // the copy program and the vertex program moves to 0xA220 and 0xA221.
  in.vertex = geometryOn ? descriptor(r, 0xA220, 0xA221) : descriptor(r, 0xA216, 0xA217);
  in.geometry = geometryOn ? descriptor(r, 0xA21B, 0xA21C) : 0;
  in.copy = geometryOn ? descriptor(r, 0xA216, 0xA217) : 0;
  in.pixel = descriptor(r, 0xA210, 0xA211);
  // The two masks do not overlap, so one word holds both: 0x80000 and 0x43F give 0x8003F.
  in.clipAndViewportControl = (r[0xA204] & 0x80000) | (r[0xA206] & 0x3F);
  in.streamout = r[0xA2AC];
  in.primitive = r[0x2256] & 0x3F;
  in.frontFace = r[0xA1B4] & 0x1FF00;
  in.interpolation = r[0xA1B5] & 2;
  return in;
}

namespace {
// The draw-state hash of the inputs an entry keeps, with the pixel-input table and its control.
u64 draw_state_hash(const LatteDrawStateInputs& in, const u32* r, u64 psInputHash) {
  // Two lanes, a and b, each take in a value by xor and then multiply, so the order of the inputs
  // counts and equal values in different fields do not cancel out.
  auto P = [](u64 x) { return x * 0x165667B19E3779F9ull; };
  auto Q = [](u64 x) { return x * 0x85EBCA77C2B2AE63ull; };
  u64 a = Q(0x9E3779B97F4A7C15ull ^ in.fetch);
  a = P(a ^ in.geometry);
  // Moves the low six bits up to bit 32 and leaves bit 19 in place: 0x8003F becomes 0x3F00080000.
  a = Q(a ^ ((in.clipAndViewportControl & 0x80000) | (static_cast<u64>(in.clipAndViewportControl & 0x3F) << 32)));
  a = P(a ^ psInputHash);
  // This register and psInputHash are hashed but not kept in the inputs record. A collision in
  // them passes the record's comparison and is left to the shaders' own state check.
  a = a ^ (r[0xA1B3] & 0x3FFFD3F);
  u64 b = P(0xC2B2AE3D27D4EB4Full ^ in.vertex);
  b = Q(b ^ in.pixel);
  b = P(b ^ (in.streamout | (static_cast<u64>(in.primitive) << 32)));
  b = Q(b ^ in.copy);
  b = P(b ^ in.frontFace);
  b = Q(b ^ in.interpolation);
  u64 h = rotl(b, 31) ^ (a * 0xB7E60CFA657D694Bull);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}
}  // namespace

u64 LatteShader_ComputeDrawStateHash(const u32* r, u64 psInputHash) {
  return draw_state_hash(LatteShader_DrawStateInputs(r), r, psInputHash);
}

// Tries the cached entry's first set, then its variants, and only then reads guest programs. Each
// early return leaves the error flag set to match its outcome; the error program is updated only
// when there is an error or after a full selection.
void LatteShader_SelectForDraw() {
  SelectionState& s = sel();
  const u32* r = live_registers();
  const bool geometryOn = (r[0xA290] & 3) != 0;
  const Program vs = geometryOn ? program_at(r, 0xA220, 0xA221) : program_at(r, 0xA216, 0xA217);
  if (!geometryOn && (vs.address == 0 || vs.size == 0)) {
    s.errorProgram = 0;
    LatteShader_SetShaderErrorFlag(1);
    return;
  }
  // Must come before the key is computed, which mixes in the hash of the table rebuilt here.
  LatteShader_UpdatePSInputs(r);
  const LatteDrawStateInputs inputs = LatteShader_DrawStateInputs(r);
  const u64 key = draw_state_hash(inputs, r, LatteShader_GetPSInputTable()->hash);
  LatteShader_SetShaderErrorFlag(0);
  const u32 frame = g_finished_frames.load(std::memory_order_relaxed);

  auto it = s.cache.find(key);
  // Another state's entry under the same hash gives way to this one; its key stays on the
  // prune list for the new entry.
  bool listed = false;
  if (it != s.cache.end() && !(it->second.inputs == inputs)) {
    LatteShader_EvictDrawState(key);
    it = s.cache.end();
    listed = true;
  }
  if (it != s.cache.end()) {
    LatteDrawShaderSet& set = it->second;
    // Marked as used even if no variant serves the draw, since the entry then gains one below.
    set.lastUsedFrame = frame;
    if (serves(set.vertexShader, set.pixelShader, set.geometryShader, r)) {
      LatteShader_SetActiveSelection(set.fetchShader, set.vertexShader, set.pixelShader, set.geometryShader);
      LatteShader_SetShaderErrorFlag(set.hasError);
      if (set.hasError) s.errorProgram = error_program(set.vertexShader, set.pixelShader, set.geometryShader);
      return;
    }
    // Same inputs, but other values in registers that only the shaders record. If no variant
    // matches either, control falls through to the full selection, which adds one to this entry.
    for (const LatteDrawShaderSetVariant& v : set.variants)
      if (serves(v.vertexShader, v.pixelShader, v.geometryShader, r)) {
        LatteShader_SetActiveSelection(set.fetchShader, v.vertexShader, v.pixelShader, v.geometryShader);
        LatteShader_SetShaderErrorFlag(v.hasError);
        if (v.hasError) s.errorProgram = error_program(v.vertexShader, v.pixelShader, v.geometryShader);
        return;
      }
  }

  // The fetch program is read only as far as guest memory holds it, as the fetch shader is.
  Program fs = program_at(r, 0xA225, 0xA226);
  fs.size = fs.words && fs.size ? ks::mem::readable_length(fs.address, fs.size) : 0;
  const Program ps = program_at(r, 0xA210, 0xA211);
  const Program gs = geometryOn ? program_at(r, 0xA21B, 0xA21C) : Program{};
  const Program copy = geometryOn ? program_at(r, 0xA216, 0xA217) : Program{};
  // Evaluate every program so that each bad address is reported.
  const bool readable = program_readable(vs) & program_readable(ps) & program_readable(gs) & program_readable(copy);
  if (!readable) {
    s.errorProgram = 0;
    LatteShader_SetShaderErrorFlag(1);
    return;
  }

  LatteVertexFetch* fetch = LatteVertexFetch_FindByGPUState();
  // Makes the new fetch shader active before the stages are looked up or translated; the other
  // three stay those of the previous selection until the end.
  LatteShader_SetActiveSelection(fetch, LatteShader_GetActiveVertexShader(), LatteShader_GetActivePixelShader(),
                                 LatteShader_GetActiveGeometryShader());
  // The vertex shader has to come first, because the geometry stage takes its ring parameter count
  // from it.
  LatteTranslatedShader* vertexShader = vertex_shader(vs, geometryOn, fetch, fs);
  LatteTranslatedShader* pixelShader = pixel_shader(ps, geometryOn, gs);
  LatteTranslatedShader* geometryShader = geometry_shader(geometryOn, gs, copy, vertexShader);
  const u8 setError = (vertexShader->hasError | pixelShader->hasError | (geometryShader ? geometryShader->hasError : 0))
                          ? 1
                          : 0;

  // Looks the key up afresh: the entry may be new or may have failed to serve this draw. An
  // existing one keeps its first set and fetch shader and only gains a variant.
  auto [entry, inserted] = s.cache.try_emplace(key);
  LatteDrawShaderSet& set = entry->second;
  if (inserted) {
    set.inputs = inputs;
    set.fetchShader = fetch;
    set.vertexShader = vertexShader;
    set.pixelShader = pixelShader;
    set.geometryShader = geometryShader;
    set.lastUsedFrame = frame;
    set.hasError = setError;
    if (!listed) s.keys.push_back(key);
    // Added on insertion only, so the fetch shader lists the key once without a search.
    if (fetch) fetch->drawStateKeys.push_back(key);
    s.sets.fetch_add(1, std::memory_order_relaxed);
  }
  for (LatteTranslatedShader* shader : {vertexShader, pixelShader, geometryShader})
    if (shader) add_key_once(shader->drawStateKeys, key);
  // The first set is stored here as well as in the entry's own fields, which lets eviction reach
  // every shader through the variants alone.
  set.variants.push_back({vertexShader, pixelShader, geometryShader, setError});
  s.variants.fetch_add(1, std::memory_order_relaxed);
  LatteShader_SetActiveSelection(set.fetchShader, vertexShader, pixelShader, geometryShader);
  s.errorProgram = error_program(vertexShader, pixelShader, geometryShader);
}

u64 LatteShader_ErrorProgram() { return sel().errorProgram; }

// Removes the key from every shader that lists it before erasing the entry, as the pointers to
// those shaders are held in the entry. An unknown key is ignored. The pruning list is untouched
// and may go on naming the key.
void LatteShader_EvictDrawState(u64 key) {
  SelectionState& s = sel();
  auto it = s.cache.find(key);
  if (it == s.cache.end()) return;
  LatteDrawShaderSet& set = it->second;
  if (set.fetchShader) remove_key(set.fetchShader->drawStateKeys, key);
  s.variants.fetch_sub(static_cast<u32>(set.variants.size()), std::memory_order_relaxed);
  for (const LatteDrawShaderSetVariant& v : set.variants)
    for (LatteTranslatedShader* shader : {v.vertexShader, v.pixelShader, v.geometryShader})
      if (shader) remove_key(shader->drawStateKeys, key);
  s.cache.erase(it);
  s.sets.fetch_sub(1, std::memory_order_relaxed);
}

void LatteShader_PruneDrawStateCache() {
  SelectionState& s = sel();
  if (s.cache.empty()) {
    s.keys.clear();
    s.cursor = 0;
    return;
  }
  const u32 frame = g_finished_frames.load(std::memory_order_relaxed);
  u32 evicted = 0;
  for (u32 round = 0; round < kPruneRounds; ++round) {
    if (s.keys.empty()) break;
    if (s.cursor >= s.keys.size()) s.cursor = 0;
    const u64 key = s.keys[s.cursor];
    auto it = s.cache.find(key);
    // Unsigned subtraction keeps the age right when the frame counter wraps. At frame 1000 an
    // entry last used in frame 701 has age 299 and stays; one from frame 700 has age 300 and goes.
    if (it != s.cache.end() && static_cast<u32>(frame - it->second.lastUsedFrame) < kPruneAge) {
      ++s.cursor;
      continue;
    }
    if (it != s.cache.end()) {
      // The cursor stays on this old entry, so the next call begins with it. Keys whose entry is
      // already gone do not count towards the limit.
      if (evicted == kPruneEvictions) break;
      LatteShader_EvictDrawState(key);
      ++evicted;
    }
    // Fills the gap with the last key instead of shifting the list. The cursor does not advance,
    // so the moved key is examined next.
    s.keys[s.cursor] = s.keys.back();
    s.keys.pop_back();
  }
}

// Clearing the pointer is enough: hash_cached compares it only with non-null programs, so the
// stale hash values can never match.
void LatteShader_ResetProgramHashCache() {
  SelectionState& s = sel();
  for (ProgramMemo* memo : {&s.vertexMemo, &s.geometryMemo, &s.pixelMemo, &s.fetchMemo, &s.copyMemo}) {
    memo->program = nullptr;
    memo->size = 0;
  }
}

// Leaves the cached entries in place. A hit does not list its key again, so an entry still cached
// after this is no longer aged out.
void LatteShader_ClearDrawStateKeys() {
  sel().keys.clear();
  sel().cursor = 0;
}

// Without the first hook, entries would keep pointers to fetch shaders that have been destroyed;
// without the last, no entry would age out at the end of a frame.
void LatteShader_InstallHooks() {
  LatteVertexFetch_SetEvictDrawStateHook(LatteShader_EvictDrawState);
  DeferredGpuQueue_SetShaderRemovalHook(LatteShader_RemoveShader);
  LatteCommands_SetFrameEndHook(frame_end);
}

u32 LatteShader_DrawStateSetCount() { return sel().sets.load(std::memory_order_relaxed); }
u32 LatteShader_DrawStateVariantCount() { return sel().variants.load(std::memory_order_relaxed); }

// Can exceed the number of sets, because keys of evicted entries stay listed until pruning reaches
// them.
size_t LatteShader_DrawStateKeyCount() { return sel().keys.size(); }
