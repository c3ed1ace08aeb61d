/*
 * Turns the fetch program named by the current registers into a parsed attribute list and reuses
 * earlier parses. A lookup walks a three-level table by program address; an entry already checked
 * in this frame is returned at once. Otherwise the program's bytes are compared with the entry's
 * object, then hashed and searched for in the registry, and only a miss there parses them. A spin
 * lock guards the registry and its chains; the address table is read and written without it.
 */
#include "latte/fetch_shader.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "core/guest_memory.h"
#include "host/lib_support.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"
#include "platform/sha.h"

namespace {
constexpr u32 SQ_PGM_START_FS = 0xA225, SQ_PGM_SIZE_FS = 0xA226;
constexpr u32 VGT_INSTANCE_STEP_RATE_0 = 0xA2A8, VGT_INSTANCE_STEP_RATE_1 = 0xA2A9;

// The last answer for one program address. The size is the one the registers gave, not the
// readable length, and the frame is when the bytes were last compared.
struct AddressEntry {
  LatteVertexFetch* fetch;
  u32 size;
  u32 frame;
};
static_assert(sizeof(AddressEntry) == 16);
struct Level3 {
  AddressEntry* e[256];
};
struct Level2 {
  Level3* e[256];
};

// A lookup needs no null test on the way down: unused branches point at the shared empty2 and
// empty3, whose leaves are null. The shared tables must never be written, or one program would
// appear under many addresses; check_address puts a fresh table in their place before it stores an
// entry.
struct FetchShaderState {
  std::atomic_flag lock = ATOMIC_FLAG_INIT;
  std::unordered_map<u64, LatteVertexFetch*> registry{8};
  Level3 empty3{};
  Level2 empty2{};
  Level2* table[256];
  u32 level2_tables = 1, level3_tables = 1;
  void (*evict)(u64) = nullptr;
  bool logged_overflow = false;

  FetchShaderState() {
    for (auto& p : empty2.e) p = &empty3;
    for (auto& p : table) p = &empty2;
  }
};
FetchShaderState& fs() {
  // Never torn down: the registry holds every fetch program until the process ends, and a
  // destructor of another static may still destroy one after this would be gone.
  static FetchShaderState* s = new FetchShaderState;
  return *s;
}

// Spins until the flag is free. It is not recursive, so code that holds it must not call
// LatteVertexFetch_Find, LatteVertexFetch_FindByKey or anything else that takes it.
struct RegistryLock {
  RegistryLock() {
    while (fs().lock.test_and_set(std::memory_order_acquire)) __builtin_ia32_pause();
  }
  ~RegistryLock() { fs().lock.clear(std::memory_order_release); }
};

u32 le_word(const u8* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}

// The returned pointer is good only until the vector grows.
LatteVertexFetchGroup* find_group(std::vector<LatteVertexFetchGroup>& groups, u8 buffer) {
  for (auto& g : groups)
    if (g.bufferIndex == buffer) return &g;
  return nullptr;
}

// Adds one 16-byte instruction to its buffer's group, reading the first 12 bytes. The caller
// guarantees that they are there; an opcode other than 1 is ignored.
void parse_instruction(LatteVertexFetch& f, const u32* registers, const u8* instruction) {
  const u32 w0 = le_word(instruction), w1 = le_word(instruction + 4), w2 = le_word(instruction + 8);
  if ((w0 & 0x1F) != 1) return;
  LatteVertexFetchAttrib a{};
  // Id 160 becomes 0 and 175 becomes 15. An id below 160 wraps, so 159 becomes 255 and lands in
  // otherGroups.
  a.bufferIndex = static_cast<u8>(((w0 >> 8) & 0xFF) - 160);
  a.semanticId = static_cast<u8>(w1 & 0xFF);
  a.dataFormat = (w1 >> 22) & 0x3F;
  a.fetchType = static_cast<u8>((w0 >> 5) & 3);
  a.numberFormat = static_cast<u8>((w1 >> 28) & 3);
  a.isSigned = static_cast<u8>((w1 >> 30) & 1);
  a.endianSwap = (w2 >> 16) & 3;
  for (u32 i = 0; i < 4; ++i) a.dstSel[i] = static_cast<u8>((w1 >> (9 + 3 * i)) & 7);
  switch (const u32 select = (w0 >> 24) & 3) {
    case 0: a.instanceStep = -1; break;
    case 1:
    case 2:
      // The register value becomes part of the parsed result, so it is recorded for later
      // matching. The select value doubles as the mask bit: 1 marks rate 0 and 2 marks rate 1.
      f.stepRates[select - 1] = registers[VGT_INSTANCE_STEP_RATE_0 + select - 1];
      f.stepRateMask |= static_cast<u8>(select);
      a.instanceStep = static_cast<s32>(f.stepRates[select - 1]);
      break;
    default: a.instanceStep = 1; break;
  }
  a.offset = w2 & 0xFFFF;
  // A format without an element size still counts as an attribute (the translator decides
  // what it reads), but widens its buffer's byte span by nothing.
  const u32 d = LatteVertexFormat_GetElementSize(a.dataFormat);
  std::vector<LatteVertexFetchGroup>& groups = a.bufferIndex <= 15 ? f.mainGroups : f.otherGroups;
  LatteVertexFetchGroup* g = find_group(groups, a.bufferIndex);
  if (!g) {
    groups.push_back(LatteVertexFetchGroup{a.bufferIndex, 0, 0, a.offset, a.offset, nullptr});
    g = &groups.back();
    // Indices above 31 share bits with lower ones: 32 sets bit 0, as index 0 does.
    f.bufferMask |= 1u << (a.bufferIndex & 31);
  }
  // The count is a signed byte: a 128th attribute of one buffer is dropped.
  if (g->attributeCount == 127) {
    if (!fs().logged_overflow) {
      fs().logged_overflow = true;
      lib_bridge::log_typed(0, "GPU: fetch shader with more than 127 attributes of one buffer; the rest are ignored");
    }
    return;
  }
  // The array is kept at its exact size, so each attribute reallocates it and moves the earlier
  // ones in order. That order feeds both the layout hash and the offset key.
  auto grown = std::make_unique<LatteVertexFetchAttrib[]>(g->attributeCount + 1);
  for (s32 i = 0; i < g->attributeCount; ++i) grown[i] = g->attributes[i];
  grown[g->attributeCount] = a;
  g->attributes = std::move(grown);
  ++g->attributeCount;
  g->minOffset = std::min(g->minOffset, a.offset);
  // A 12-byte attribute at offset 0 and an 8-byte one at offset 12 give the span 0 to 20.
  g->maxEnd = std::max(g->maxEnd, a.offset + d);
}

// Walks the control-flow program in 8-byte steps and parses the fetch clauses it names. A trailing
// partial pair is left out: 20 bytes are walked as 16.
void parse_cf_program(LatteVertexFetch& f, const u32* registers, const u8* words, u32 size) {
  const u32 end = size & ~7u;
  for (u32 pos = 0; pos < end; pos += 8) {
    const u32 w0 = le_word(words + pos), w1 = le_word(words + pos + 4);
    // Bit 29 selects an encoding with a 4-bit opcode. Adding 0x40 keeps those opcodes apart from
    // the 7-bit values 3 and 20 tested below.
    const u32 instruction = (w1 & (1u << 29)) ? (((w1 >> 26) & 0xF) | 0x40) : ((w1 >> 23) & 0x7F);
    if (instruction == 3) {
      // The count is stored less one, with its high bit apart in bit 19: a field of 7 alone means
      // 8 instructions, bit 19 alone means 9.
      const u32 count = (((w1 >> 10) & 7) | ((w1 >> 16) & 8)) + 1;
      // The clause address counts 8-byte units, so 2 means byte 16. The 64-bit product cannot wrap
      // back into the buffer for a huge address.
      const u64 start = static_cast<u64>(w0) * 8;
      for (u32 i = 0; i < count; ++i) {
        const u64 at = start + 16ull * i;
        if (at + 16 > size) break;  // only what was readable
        parse_instruction(f, registers, words + at);
      }
    } else if (instruction == 20) {
      return;
    }
    // Bit 21 marks the last control-flow instruction; testing it after the clause lets that
    // instruction still take effect.
    if (w1 & (1u << 21)) return;
  }
}

// The fallback for programs that do not open with a recognised clause. It advances a word at a
// time until the low five bits look like opcode 1 or 2, then steps over the whole four-word
// instruction so its operands are not taken for opcodes.
void parse_scan(LatteVertexFetch& f, const u32* registers, const u8* words, u32 size) {
  const u32 n = size / 4;
  for (u32 i = 0; i < n;) {
    const u32 low = le_word(words + 4 * i) & 0x1F;
    if (low == 1) {
      if (4ull * i + 16 <= size) parse_instruction(f, registers, words + 4 * i);
      i += 4;
    } else if (low == 2) {
      i += 4;
    } else {
      ++i;
    }
  }
}

u64 rotl(u64 v, int n) { return std::rotl(v, n); }

// A rate counts only if the program used it, so a program using neither matches whatever the
// registers hold.
bool steps_match(const LatteVertexFetch& f, const u32* registers) {
  return (!(f.stepRateMask & 1) || f.stepRates[0] == registers[VGT_INSTANCE_STEP_RATE_0]) &&
         (!(f.stepRateMask & 2) || f.stepRates[1] == registers[VGT_INSTANCE_STEP_RATE_1]);
}

// Comparing the inputs is enough, because all parsed fields follow from the bytes and the step
// rates used.
bool same_inputs(const LatteVertexFetch& a, const LatteVertexFetch& b) {
  return a.programBytes == b.programBytes && a.stepRateMask == b.stepRateMask &&
         (!(a.stepRateMask & 1) || a.stepRates[0] == b.stepRates[0]) &&
         (!(a.stepRateMask & 2) || a.stepRates[1] == b.stepRates[1]);
}

// Files the new object behind the head of its key's chain, unless one made from the same
// inputs is there: then the new one goes and that one is returned.
LatteVertexFetch* register_fetch(LatteVertexFetch* f, u64 key) {
  // The search and the insertion share one hold of the lock, since another thread may have
  // registered the same program after the caller's own lookup missed.
  RegistryLock lock;
  auto [it, inserted] = fs().registry.emplace(key, f);
  f->registered = 1;
  if (inserted) return f;
  for (LatteVertexFetch* e = it->second; e; e = e->next)
    if (same_inputs(*e, *f)) {
      delete f;
      return e;
    }
  // Inserting C into A, B gives A, C, B, so the head that LatteVertexFetch_FindByKey returns stays
  // the same.
  f->next = it->second->next;
  it->second->next = f;
  return f;
}

LatteVertexFetch* find_or_create(u64 h, const u32* registers, const u8* words, u32 size) {
  if (LatteVertexFetch* f = LatteVertexFetch_Find(h, registers, words, size)) return f;
  return LatteVertexFetch_Create(h, registers, words, size);
}
}  // namespace

u32 LatteVertexFormat_GetElementSize(u32 format) {
  switch (format) {
    case 1: return 1;
    case 5: case 6: case 7: return 2;
    case 13: case 14: case 15: case 16: case 25: case 26: return 4;
    case 29: case 30: case 31: case 32: return 8;
    case 47: case 48: return 12;
    case 34: case 35: return 16;
    default: return 0;
  }
}

// Bytes after the last whole word do not enter the hash, and fewer than 4 bytes give 0. Such
// collisions are harmless to lookups, which compare the full bytes.
u64 LatteVertexFetch_CalculateHash(const void* words, u32 byteSize) {
  if (byteSize < 4) return 0;
  const u8* p = static_cast<const u8*>(words);
  u64 a = 0, b = 0;
  const u32 n = byteSize / 4;
  for (u32 i = 0; i < n; ++i) {
    const u64 w = le_word(p + 4 * i);
    a = rotl(a + w, 3);
    b = std::rotr(b ^ w, 7);
  }
  return a + b;
}

// Covers the main groups only, and depends on the order of groups and attributes.
u64 LatteVertexFetch_ComputeLayoutHash(const LatteVertexFetch& f) {
  u64 h = 0;
  for (const auto& g : f.mainGroups)
    for (s32 i = 0; i < g.attributeCount; ++i) {
      const LatteVertexFetchAttrib& a = g.attributes[i];
      h += static_cast<u64>(static_cast<s64>(static_cast<s32>(a.endianSwap)));
      u64 t = rotl(h, 3) + a.numberFormat;
      t = rotl(t, 3) + (a.isSigned != 0);
      t = rotl(t, 1) + a.dataFormat;
      t = rotl(t, 7) + a.fetchType;
      t = rotl(t, 8) + a.dstSel[0];
      t = rotl(t, 2) + a.dstSel[1];
      t = rotl(t, 2) + a.dstSel[2];
      t = rotl(t, 2) + a.dstSel[3];
      // The -1 of a per-vertex attribute plus 1 wraps to 0, so it adds nothing here.
      t = rotl(t, 2) + static_cast<u64>(static_cast<s64>(a.instanceStep)) + 1;
      t = rotl(t, 2) + a.bufferIndex;
      t = rotl(t, 8) + a.semanticId;
      // Only the offset modulo 4 enters: offsets 4 and 8 hash alike. The full offsets are told
      // apart by the offset key.
      t = rotl(t, 8) + (a.offset & 3);
      h = rotl(t, 2);
    }
  return h;
}

// Digests an (index, offset) pair per attribute with SHA-1 and folds the 20 bytes into 64 bits by
// addition. The index starts again at 0 in each group.
u64 LatteVertexFetch_ComputeOffsetKey(const LatteVertexFetch& f) {
  ks::platform::Sha1 sha;
  for (const auto& g : f.mainGroups)
    for (s32 i = 0; i < g.attributeCount; ++i) {
      u8 bytes[8];
      const u32 index = static_cast<u32>(i), offset = g.attributes[i].offset;
      std::memcpy(bytes, &index, 4);
      std::memcpy(bytes + 4, &offset, 4);
      sha.update(bytes);
    }
  const std::array<u8, 20> d = sha.finish();
  u64 a, b;
  u32 c;
  std::memcpy(&a, d.data(), 8);
  std::memcpy(&b, d.data() + 8, 8);
  std::memcpy(&c, d.data() + 16, 4);
  return a + b + c;
}

LatteVertexFetch* LatteVertexFetch_Create(u64 key, const u32* registers, const void* words, u32 size) {
  auto* f = new LatteVertexFetch{};
  f->registryKey = key;
  // Main groups have indices 0 to 15, one group each, so 16 places avoid any regrowth while
  // parsing.
  f->mainGroups.reserve(16);
  if (size == 0) {
    f->layoutHash = LatteVertexFetch_ComputeLayoutHash(*f);
    f->offsetKey = LatteVertexFetch_ComputeOffsetKey(*f);
    return f;
  }
  const u8* p = static_cast<const u8*>(words);
  // Keeps a copy, because guest memory can change later and a match must be made against what was
  // parsed.
  f->programBytes.assign(p, p + size);
  if (size >= 8) {
    const u32 w0 = le_word(p), w1 = le_word(p + 4);
    // Accepts only a first instruction of opcode 3 with an even address up to 48, that is byte
    // 384, and no other bits set but count bits 10, 11 and 19. Anything else is scanned.
    if ((w0 & 1) == 0 && w0 < 49 && (w1 & 0xFFF7F3FFu) == 0x01800000u)
      parse_cf_program(*f, registers, p, size);
    else
      parse_scan(*f, registers, p, size);
  } else if (size >= 4) {
    parse_scan(*f, registers, p, size);
  }
  f->mainGroups.shrink_to_fit();
  for (auto& g : f->mainGroups) {
    g.flags = 0;
    for (s32 i = 0; i < g.attributeCount; ++i)
      g.flags |= g.attributes[i].fetchType == 0 ? LATTE_FETCH_GROUP_PER_VERTEX : LATTE_FETCH_GROUP_PER_INSTANCE;
  }
  f->layoutHash = LatteVertexFetch_ComputeLayoutHash(*f);
  f->offsetKey = LatteVertexFetch_ComputeOffsetKey(*f);
  // This may delete f and return an equal object, so f must not be used afterwards.
  return register_fetch(f, key);
}

LatteVertexFetch* LatteVertexFetch_FindByKey(u64 key) {
  RegistryLock lock;
  auto it = fs().registry.find(key);
  return it == fs().registry.end() ? nullptr : it->second;
}

bool LatteVertexFetch_MadeFrom(const LatteVertexFetch& f, const u32* registers, const void* words, u32 size) {
  // The size test comes first, so memcmp never reads past the stored bytes, and for size 0 the
  // pointer is not touched.
  return f.programBytes.size() == size && (size == 0 || std::memcmp(f.programBytes.data(), words, size) == 0) &&
         steps_match(f, registers);
}

LatteVertexFetch* LatteVertexFetch_Find(u64 key, const u32* registers, const void* words, u32 size) {
  RegistryLock lock;
  auto it = fs().registry.find(key);
  if (it == fs().registry.end()) return nullptr;
  for (LatteVertexFetch* f = it->second; f; f = f->next)
    if (LatteVertexFetch_MadeFrom(*f, registers, words, size)) return f;
  return nullptr;
}

// Each vertex buffer has seven registers, with the stride in bits 11 to 26 of the third. Buffer 3
// reads 0xE8C2 + 21 = 0xE8D7.
u32 LatteVertexFetchGroup_GetStride(const LatteVertexFetchGroup& g, const u32* registers) {
  return (registers[0xE8C2 + 7 * g.bufferIndex] >> 11) & 0xFFFF;
}

void LatteVertexFetch_Destroy(LatteVertexFetch* f) {
  if (!f) return;
  if (f->registered) {
    // The lock is held for this block only, so the eviction hook below runs without it.
    RegistryLock lock;
    auto it = fs().registry.find(f->registryKey);
    if (it != fs().registry.end()) {
      // Removing the head promotes its successor; the key is erased only when the chain would be
      // empty.
      if (it->second == f) {
        if (f->next) it->second = f->next;
        else fs().registry.erase(it);
      } else {
        for (LatteVertexFetch* p = it->second; p->next; p = p->next)
          if (p->next == f) {
            p->next = f->next;
            break;
          }
      }
    }
  }
  // Each eviction removes its key from this list, so the list is walked from its end.
  if (fs().evict)
    while (!f->drawStateKeys.empty()) {
      const u64 key = f->drawStateKeys.back();
      fs().evict(key);
      // The hook may already have removed the key. If it is still last it is dropped here,
      // otherwise the loop would never end.
      if (!f->drawStateKeys.empty() && f->drawStateKeys.back() == key) f->drawStateKeys.pop_back();
    }
  delete f;
}

void LatteVertexFetch_SetEvictDrawStateHook(void (*evict)(u64)) { fs().evict = evict; }

namespace {
// The program at an address not checked in this frame (or under other step rates), or at a new
// address: the words and step rates decide, their hash is needed only to look further. Kept out
// of line, so the lookup within a frame stays small.
[[gnu::noinline]] LatteVertexFetch* check_address(const u32* r, u32 a, u32 size, u32 frame) {
  FetchShaderState& s = fs();
  // The register holds the address divided by 256. For 0x123456 the address is 0x12345600 and the
  // table indices are 0x12, 0x34 and 0x56.
  const u32 address = a * 256;
  Level2*& l2 = s.table[(a >> 16) & 0xFF];
  AddressEntry* entry = l2->e[(a >> 8) & 0xFF]->e[a & 0xFF];
  // Only the readable part of the program is compared, hashed and parsed.
  const u32 readable = size ? ks::mem::readable_length(address, size) : 0;
  const u8* words = ks::mem::host_ptr(address);
  // The size is compared as well, since two register sizes can share one readable length. A match
  // renews the frame stamp, so later lookups in this frame take the short path.
  if (entry && size == entry->size && LatteVertexFetch_MadeFrom(*entry->fetch, r, words, readable)) {
    entry->frame = frame;
    return entry->fetch;
  }
  LatteVertexFetch* f = find_or_create(LatteVertexFetch_CalculateHash(words, readable), r, words, readable);
  if (entry) {
    // The entry is updated in place, so an address whose program changes does not allocate again.
    entry->fetch = f;
    entry->size = size;
    entry->frame = frame;
    return f;
  }
  // l2 is a reference into the table, so this assignment replaces the shared empty table for this
  // branch alone.
  if (l2 == &s.empty2) {
    l2 = new Level2;
    for (auto& p : l2->e) p = &s.empty3;
    ++s.level2_tables;
  }
  Level3*& slot3 = l2->e[(a >> 8) & 0xFF];
  if (slot3 == &s.empty3) {
    slot3 = new Level3{};
    ++s.level3_tables;
  }
  slot3->e[a & 0xFF] = new AddressEntry{f, size, frame};
  return f;
}
}  // namespace

LatteVertexFetch* LatteVertexFetch_FindByGPUState() {
  const u32* r = g_latte_registers.registers.data();
  const u32 a = r[SQ_PGM_START_FS];
  // The size register counts 8-byte units.
  const u32 size = r[SQ_PGM_SIZE_FS] * 8;
  const u32 frame = g_finished_frames.load(std::memory_order_relaxed);
  // The shared empty tables make this chain valid for any address; an address not seen before
  // yields null.
  const AddressEntry* entry = fs().table[(a >> 16) & 0xFF]->e[(a >> 8) & 0xFF]->e[a & 0xFF];
  // Within a frame an address keeps its object, step rates permitting.
  if (entry && entry->size == size && entry->frame == frame && steps_match(*entry->fetch, r)) [[likely]]
    return entry->fetch;
  return check_address(r, a, size, frame);
}
