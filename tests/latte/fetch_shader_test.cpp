// The fetch-shader cache against programs built by GX2InitFetchShaderEx: the attributes the
// parse gives back are the ones the program was built from, and the cache finds, shares
// and re-validates objects by address and by words.
#include "latte/fetch_shader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/guest_memory.h"
#include "gx2/shader_setup.h"
#include "latte/fetch_programs.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"

namespace {
namespace mem = ks::mem;

// The tests write fetch programs into guest memory, point the GPU registers at them and examine
// the parsed object that the cache returns. build() lets GX2 produce a program and takes its two
// step divisors from the record; find() copies address, size and divisors into the global
// registers and asks the cache. Tests that need special words copy them in themselves and fill a
// Built by hand. Comparing returned pointers shows whether two programs share an object. Words
// rewritten in place are noticed only after g_finished_frames advances, so tests step that counter
// between a rewrite and the next lookup.
struct Built {
  u32 program;
  u32 size;
  std::vector<GX2::GX2AttribStream> attributes;
  u32 divisors[2];
};

// The record is a host-side buffer that lives only for this call; just the program words stay in
// guest memory. The divisors sit big-endian at bytes 24 and 28 of the record and must reach the
// registers separately, because the cache is not given the record.
Built build(u32 address, const std::vector<GX2::GX2AttribStream>& attributes) {
  alignas(4) u8 record[32];
  const u32 n = static_cast<u32>(attributes.size());
  GX2::FetchShader_Build(record, mem::host_ptr(address), n, attributes.data());
  Built b{address, GX2::CalcFetchShaderSize(n), attributes, {}};
  b.divisors[0] = mem::load_be<u32>(record + 24);
  b.divisors[1] = mem::load_be<u32>(record + 28);
  return b;
}

LatteVertexFetch* find(const Built& b) {
  auto& r = g_latte_registers.registers;
  // The register holds the address in units of 256 bytes, so 0x20300000 becomes 0x203000 and the
  // low eight bits are lost. Test programs therefore have to start on a 256-byte boundary.
  r[0xA225] = b.program >> 8;
  // The size goes in as units of 8 bytes: a 38-word program of 152 bytes gives 19.
  r[0xA226] = b.size / 8;
  r[0xA2A8] = b.divisors[0];
  r[0xA2A9] = b.divisors[1];
  return LatteVertexFetch_FindByGPUState();
}

GX2::GX2AttribStream attribute(u32 location, u32 buffer, u32 offset, u32 format, u32 type, u32 divisor, u32 sel,
                               u32 swap) {
  GX2::GX2AttribStream a;
  a.location = location, a.buffer = buffer, a.offset = offset, a.format = format, a.type = type;
  a.divisor = divisor, a.destSel = sel, a.endianSwap = swap;
  return a;
}

// Searches the main groups alone, so an attribute that landed in otherGroups also comes back as
// nullptr. The pointer refers into the cached object.
const LatteVertexFetchAttrib* attrib_of(const LatteVertexFetch& f, u32 location) {
  for (const auto& g : f.mainGroups)
    for (s32 i = 0; i < g.attributeCount; ++i)
      if (g.attributes[i].semanticId == location) return &g.attributes[i];
  return nullptr;
}

class FetchShader : public ::testing::Test {
 protected:
  void SetUp() override {
    mem::reserve_guest_memory();
    LatteGpuRegisters_Clear();
  }
};

TEST_F(FetchShader, ProgramsReadBackAsTheirAttributes) {
  // The fixed seed lets a failing layout come back on the next run of the same binary.
  std::mt19937 rng(11);
  const u32 formats[] = {0x0, 0x4, 0x5, 0x80D, 0x20A, 0x10B, 0x811, 0x813, 0x7, 0x8};
  u32 address = 0x20300000;
  for (u32 n = 1; n <= 32; ++n) {
    std::vector<GX2::GX2AttribStream> attributes;
    for (u32 i = 0; i < n; ++i) {
      // About one attribute in three is per instance, with a divisor of 1 to 3; per-vertex ones
      // carry divisor 0.
      const u32 type = rng() % 3 == 0 ? 1 : 0;
      attributes.push_back(attribute(i, rng() % 16, rng() % 0x200, formats[rng() % 10], type, type ? 1 + rng() % 3 : 0,
                                     rng() & 0x07070707, rng() % 4));
    }
    const Built b = build(address, attributes);
    const LatteVertexFetch* f = find(b);
    ASSERT_NE(f, nullptr);
    // Buffers 0 to 15 all belong to main groups, so their counts must add up to n, with no
    // attribute lost or parsed twice.
    u32 parsed = 0;
    for (const auto& g : f->mainGroups) parsed += g.attributeCount;
    EXPECT_EQ(parsed, n) << n;
    for (const GX2::GX2AttribStream& in : attributes) {
      const LatteVertexFetchAttrib* a = attrib_of(*f, in.location.value());
      ASSERT_NE(a, nullptr) << n;
      // The low six bits index the format tables and the higher bits hold flags. 0x80D is index
      // 0x0D with number format 2, 0x20A is index 0x0A and signed, 0x10B is index 0x0B with number
      // format 1.
      const u32 format = in.format.value(), index = format & 0x3F;
      EXPECT_EQ(a->bufferIndex, in.buffer.value());
      EXPECT_EQ(a->offset, in.offset.value());
      EXPECT_EQ(a->dataFormat, GX2::LatteAttribFormatTable[index]);
      EXPECT_EQ(a->numberFormat, (format & 0x800) ? 2u : (format >> 8) & 1);
      EXPECT_EQ(a->isSigned, (format >> 9) & 1);
      // Swap 3 asks for the format's default, which the program stores already resolved; 0 to 2
      // are kept as given.
      EXPECT_EQ(a->endianSwap, in.endianSwap.value() == 3 ? GX2::LatteAttribDefaultSwap[index] : in.endianSwap.value());
      EXPECT_EQ(a->fetchType, in.type.value());
      // The selector of the first component is in the top byte: 0x00010203 gives 0 for dstSel[0]
      // and 3 for dstSel[3].
      const u32 sel = in.destSel.value();
      EXPECT_EQ(a->dstSel[0], (sel >> 24) & 7);
      EXPECT_EQ(a->dstSel[3], sel & 7);
      // A step of -1 marks per-vertex data.
      if (in.type.value() == 0)
        EXPECT_EQ(a->instanceStep, -1);
      else
        EXPECT_EQ(static_cast<u32>(a->instanceStep), in.divisor.value()) << "divisor " << in.divisor.value();
    }
    // A group's range has to cover each of its attributes completely, including the bytes of the
    // last element.
    for (const auto& g : f->mainGroups) {
      EXPECT_NE(f->bufferMask & (1u << g.bufferIndex), 0u);
      for (s32 i = 0; i < g.attributeCount; ++i) {
        EXPECT_LE(g.minOffset, g.attributes[i].offset);
        EXPECT_GE(g.maxEnd, g.attributes[i].offset + LatteVertexFormat_GetElementSize(g.attributes[i].dataFormat));
      }
    }
    // Each program gets fresh memory, since an address rewritten within the same frame would still
    // return the object parsed before.
    address += 0x1000;
  }
}

TEST_F(FetchShader, TheCacheSharesAndRevalidatesPrograms) {
  const std::vector<GX2::GX2AttribStream> layout = {attribute(0, 0, 0, 0xD, 0, 0, 0x00010203, 3),
                                                    attribute(1, 1, 12, 0x8, 0, 0, 0x00010203, 3)};
  const Built a = build(0x20400000, layout), b = build(0x20401000, layout);
  LatteVertexFetch* fa = find(a);
  EXPECT_EQ(find(b), fa);
  EXPECT_EQ(LatteVertexFetch_FindByKey(fa->registryKey), fa);
  EXPECT_EQ(fa->mainGroups.size(), 2u);

  // Rewritten in place: the same frame keeps the old object, the next frame notices.
  std::vector<GX2::GX2AttribStream> changed = layout;
  // Moving from 12 to 16 changes the offset key but not the remainder modulo 4, which is 0 both
  // times.
  changed[1].offset = 16u;
  build(0x20400000, changed);
  EXPECT_EQ(find(a), fa);
  g_finished_frames.fetch_add(1);
  LatteVertexFetch* fc = find(a);
  EXPECT_NE(fc, fa);
  EXPECT_EQ(attrib_of(*fc, 1)->offset, 16u);
  EXPECT_NE(fc->offsetKey, fa->offsetKey);
  EXPECT_EQ(fc->layoutHash, fa->layoutHash);  // offsets only matter modulo 4
  // A changed size re-hashes at once.
  Built shorter = a;
  // One fetch instruction is 16 bytes, so the cut removes the attribute at location 1. The frame
  // counter is not advanced here.
  shorter.size -= 16;
  LatteVertexFetch* fs = find(shorter);
  EXPECT_NE(fs, fc);
  EXPECT_EQ(attrib_of(*fs, 1), nullptr);
}

TEST_F(FetchShader, OtherBuffersStepsAndHashes) {
  // A hand-made instruction of buffer id 200 (buffer index 40), per instance with select 1.
  const u32 address = 0x20500000;
  // The words begin directly with a fetch instruction, without the clause and return that GX2 puts
  // first. Ids count from 160, so 200 is index 40, which lies outside the main groups.
  const u32 words[4] = {0x1 | (200u << 8) | (1u << 5) | (1u << 24), 0x5 | (13u << 22), 8, 0};
  // Program words are copied in host order, without the byte swap of store_be.
  std::memcpy(mem::host_ptr(address), words, 16);
  g_latte_registers.registers[0xA2A8] = 6;
  const Built b{address, 16, {}, {6, 0}};
  const LatteVertexFetch* f = find(b);
  ASSERT_EQ(f->otherGroups.size(), 1u);
  EXPECT_TRUE(f->mainGroups.empty());
  // The mask has 32 bits, so index 40 wraps to bit 40 - 32 = 8.
  EXPECT_EQ(f->bufferMask, 1u << 8);
  EXPECT_EQ(f->otherGroups[0].attributes[0].instanceStep, 6);
  EXPECT_EQ(f->otherGroups[0].flags, 0u);  // flags are kept for main groups

  // Three bytes do not fill a 32-bit word and add nothing to the hash.
  const u8 three[3] = {1, 0, 0};
  EXPECT_EQ(LatteVertexFetch_CalculateHash(three, 3), 0u);
  const u32 one = 1;
  EXPECT_EQ(LatteVertexFetch_CalculateHash(&one, 4), 8u + 0x0200000000000000ull);
  // A program outside guest memory is hashed over what can be read: nothing.
  const Built outside{0x01000000, 64, {}, {0, 0}};
  const LatteVertexFetch* empty = find(outside);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->mainGroups.empty());
}

// Two 38-word programs whose keys meet, one attribute at offset 0 and at offset 16: each is an
// object of its own, found again by its own words at another address, rewritten in place (from
// the next frame on) and when the shader-cache loader makes it.
TEST_F(FetchShader, ProgramsWhoseKeysMeetAreObjectsOfTheirOwn) {
  const std::vector<u32> a = ks::test::float4_fetch_program(0), b = ks::test::float4_fetch_program(16);
  const u32 size = static_cast<u32>(4 * a.size());
  const u64 key = LatteVertexFetch_CalculateHash(a.data(), size);
  ASSERT_EQ(LatteVertexFetch_CalculateHash(b.data(), size), key) << "the programs' keys meet";
  const Built at{0x20700000, size, {}, {0, 0}}, bt{0x20701000, size, {}, {0, 0}};
  std::memcpy(mem::host_ptr(at.program), a.data(), size);
  std::memcpy(mem::host_ptr(bt.program), b.data(), size);
  LatteVertexFetch* fa = find(at);
  LatteVertexFetch* fb = find(bt);
  ASSERT_NE(fa, fb) << "the second program was served the first one's object";
  ASSERT_NE(attrib_of(*fa, 0), nullptr);
  ASSERT_NE(attrib_of(*fb, 0), nullptr);
  EXPECT_EQ(attrib_of(*fa, 0)->offset, 0u);
  EXPECT_EQ(attrib_of(*fb, 0)->offset, 16u);
  g_finished_frames.fetch_add(1);
  EXPECT_EQ(find(at), fa);
  EXPECT_EQ(find(bt), fb);
  // The new words have the same key as the old ones, so a check of the hash alone would miss this
  // rewrite.
  std::memcpy(mem::host_ptr(at.program), b.data(), size);
  g_finished_frames.fetch_add(1);
  EXPECT_EQ(find(at), fb) << "a program rewritten in place kept the object of the words before";
  const u32* registers = g_latte_registers.registers.data();
  // The key fits both objects; the words passed along decide which one is returned.
  EXPECT_EQ(LatteVertexFetch_Create(key, registers, a.data(), size), fa);
  EXPECT_EQ(LatteVertexFetch_Create(key, registers, b.data(), size), fb);
}

// Programs of 8 to 16 attributes built by GX2 whose keys meet though one attribute's first word
// differs (the attribute 32 words before the end, moved to buffer 1 or made per instance): each
// program's object reads that attribute as the program says.
TEST_F(FetchShader, PackedProgramsWhoseKeysMeetReadTheirOwnAttributes) {
  struct Change {
    const char* name;
    void (*apply)(GX2::GX2AttribStream&);
    u8 buffer, fetchType;
  };
  const Change changes[] = {{"buffer 0 to 1", [](GX2::GX2AttribStream& a) { a.buffer = 1u; }, 1, 0},
                            {"per vertex to per instance",
                             [](GX2::GX2AttribStream& a) {
                               a.type = 1u;
                               a.divisor = 1u;
                             },
                             0, 1}};
  const u32 formats[] = {0x4, 0x5, 0x80D, 0x20A, 0x10B, 0x811, 0x813, 0x7, 0x8};
  std::mt19937 rng(5);
  u32 address = 0x20800000;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    bool met = false;
    // Only some random pairs have equal keys, so pairs are drawn until one does. The check after
    // the loop keeps the test from passing without having compared anything.
    for (u32 trial = 0; trial < 400 && !met; ++trial) {
      const u32 n = 8 + trial % 9;
      std::vector<GX2::GX2AttribStream> attributes;
      for (u32 i = 0; i < n; ++i)
        attributes.push_back(attribute(i, 0, rng() % 0x100, formats[rng() % 9], 0, 0, rng() & 0x07070707, 3));
      std::vector<GX2::GX2AttribStream> changed = attributes;
      // Eight instructions of four words each put this attribute 32 words before the end.
      // Locations equal indices here, so attrib_of finds it as n - 8.
      c.apply(changed[n - 8]);
      const Built a = build(address, attributes), b = build(address + 0x1000, changed);
      address += 0x2000;
      if (LatteVertexFetch_CalculateHash(mem::host_ptr(a.program), a.size) !=
          LatteVertexFetch_CalculateHash(mem::host_ptr(b.program), b.size))
        continue;
      met = true;
      const LatteVertexFetch* fa = find(a);
      const LatteVertexFetch* fb = find(b);
      ASSERT_NE(fa, fb) << n << " attributes: the second program was served the first one's object";
      const LatteVertexFetchAttrib* before = attrib_of(*fa, n - 8);
      const LatteVertexFetchAttrib* after = attrib_of(*fb, n - 8);
      ASSERT_TRUE(before && after);
      EXPECT_EQ(before->bufferIndex, 0u);
      EXPECT_EQ(before->fetchType, 0u);
      EXPECT_EQ(after->bufferIndex, c.buffer);
      EXPECT_EQ(after->fetchType, c.fetchType);
    }
    EXPECT_TRUE(met) << "no pair whose keys meet";
  }
}

// One program's words under two step rates of its per-instance attribute are an object each
// (in a new frame and within one); the same rate at another address shares the object.
TEST_F(FetchShader, StepRatesAreObjectsOfTheirOwn) {
  const std::vector<GX2::GX2AttribStream> layout = {attribute(0, 0, 0, 0xD, 1, 4, 0x00010203, 3)};
  Built four = build(0x20900000, layout);
  ASSERT_EQ(four.divisors[0], 4u);
  LatteVertexFetch* f4 = find(four);
  ASSERT_EQ(attrib_of(*f4, 0)->instanceStep, 4);
  Built six = build(0x20901000, layout);
  // The rate is not part of the program words: overriding the register value is enough to ask for
  // another step.
  six.divisors[0] = 6;
  LatteVertexFetch* f6 = find(six);
  ASSERT_NE(f6, f4);
  EXPECT_EQ(attrib_of(*f6, 0)->instanceStep, 6);
  EXPECT_EQ(find(build(0x20902000, layout)), f4);
  // Same address, size and frame as the first lookup, with only the rate changed, so a hit by
  // address must compare the divisors too.
  Built sixAtFour = four;
  sixAtFour.divisors[0] = 6;
  EXPECT_EQ(find(sixAtFour), f6);
  EXPECT_EQ(find(four), f4);
}

TEST_F(FetchShader, ManyAttributesOfOneBufferStopAt127) {
  const u32 address = 0x20600000;
  std::vector<u32> words;
  for (u32 i = 0; i < 130; ++i) {
    words.push_back(0x1 | (160u << 8));
    words.push_back(i | (13u << 22));
    words.push_back(4 * i);
    words.push_back(0);
  }
  std::memcpy(mem::host_ptr(address), words.data(), 4 * words.size());
  // The captured text is dropped unchecked; this only keeps the test output quiet.
  testing::internal::CaptureStderr();
  const LatteVertexFetch* f = find(Built{address, 16 * 130, {}, {0, 0}});
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(f->mainGroups.size(), 1u);
  EXPECT_EQ(f->mainGroups[0].attributeCount, 127);
  // The last attribute kept is number 126, at offset 504 and 4 bytes long, so the range ends at
  // 508.
  EXPECT_EQ(f->mainGroups[0].maxEnd, 4u * 126 + 4);
}
}  // namespace
