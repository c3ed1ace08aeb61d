/*
 * Turns guest calls that bind pixel, geometry and compute shaders or uniform blocks into GPU
 * register packets. A shader handler fetches the guest record, lets program() choose the code's
 * address and size, and reserves command space before it writes the record's register words. The
 * uniform block handlers end in SetUniformBlockResource, which emits a single resource packet.
 * Space has to be reserved before the writes it covers, and a handler must return to the guest on
 * every path, also when the record is null.
 */
#include "gx2/shaders.h"

#include "bridge/trampolines.h"
#include "gx2/command_buffer.h"
#include "gx2/packet_writer.h"
#include "gx2/pm4.h"
#include "host/lib_support.h"

namespace {
using GX2::Args;
using GX2::Word;

// Each record runs up to the last word program() may read, the address in its final GX2R words:
// index 57, 47 and 32, hence 58, 48 and 33 words.
constexpr u32 kPixelShaderBytes = 58 * 4, kGeometryShaderBytes = 48 * 4, kComputeShaderBytes = 33 * 4;

// A program's address and size; a program held in a GX2R buffer has address 0 in the record.
void program(const void* r, u32 size_word, u32 address_word, u32 gx2r_word, u32& address, u32& size) {
  address = Word(r, address_word);
  size = Word(r, size_word);
  // The GX2R words give the size as word 1 times word 2 and the address as word 3, so 0x10 and
  // 0x20 replace the recorded size with 0x200.
  if (address == 0) {
    address = Word(r, gx2r_word + 3);
    size = Word(r, gx2r_word + 1) * Word(r, gx2r_word + 2);
  }
}

void h_SetPixelShader(BridgeCpuState* s) {
  Args a{s};
  lib_bridge::log_formatted(3, "GX2SetPixelShader(0x{:08x})", s->gpr[3]);
  const void* r = a.record(kPixelShaderBytes, "GX2SetPixelShader");
  if (!r) return GX2::Return(s);
  // Words 5 to 36 hold the inputs. The clamp keeps a larger guest count from overrunning the array
  // and from reading word 37, which belongs to register 0x8F.
  const u32 n = std::min<u32>(Word(r, 4), 32);
  u32 address, size;
  program(r, 41, 42, 54, address, size);
  GX2::CmdReserve(n + 26);
  // The address register counts 256-byte units and the size register 8-byte units: 0x10001200 with
  // 0x180 bytes becomes 0x100012 and 0x30. The low address bits are dropped, so a program must be
  // 256-byte aligned.
  GX2::WriteContextRegs(0x210, {address >> 8, size >> 3, 0x100000, 0x100000, Word(r, 0)});
  GX2::WriteContextRegs(0x1B3, {Word(r, 2), Word(r, 3)});
  u32 inputs[32];
  for (u32 i = 0; i < n; ++i) inputs[i] = Word(r, 5 + i);
  GX2::WriteContextRegs(0x191, inputs, n);
  GX2::WriteContextReg(0x8F, Word(r, 37));
  GX2::WriteContextReg(0x1E8, Word(r, 38));
  GX2::WriteContextReg(0x203, Word(r, 39));
  GX2::WriteContextReg(0x1B6, Word(r, 40));
  GX2::Return(s);
}

void h_SetGeometryShader(BridgeCpuState* s) {
  Args a{s};
  lib_bridge::log_formatted(3, "GX2SetGeometryShader(0x{:08x})", s->gpr[3]);
  const void* r = a.record(kGeometryShaderBytes, "GX2SetGeometryShader");
  if (!r) return GX2::Return(s);
  // The raw count decides whether the id packet is written at all, while n limits the ids to the
  // ten words 8 to 17.
  const u32 outputs = Word(r, 7), n = std::min<u32>(outputs, 10), stream_out = Word(r, 35);
  GX2::CmdReserve((outputs ? n + 40 : 38) + (stream_out ? 14 : 0));
  u32 address, size, copy_address, copy_size;
  program(r, 19, 20, 40, address, size);
  // The copy program has its own address, size and GX2R words, so either program can live in a
  // buffer independently of the other.
  program(r, 21, 22, 44, copy_address, copy_size);
  GX2::WriteContextRegs(0x21B, {address >> 8, size >> 3, 0x100000, 0x100000, Word(r, 0)});
  GX2::WriteContextReg(0x29B, Word(r, 1));
  GX2::WriteContextReg(0x290, Word(r, 2));
  GX2::WriteContextReg(0x21F, Word(r, 0));
  GX2::WriteContextReg(0x232, Word(r, 5));
  // Words 36 to 39 are divided by 4 and go to every fourth register: 0x2B5, 0x2B9, 0x2BD and
  // 0x2C1.
  if (stream_out)
    for (u32 i = 0; i < 4; ++i) GX2::WriteContextReg(0x2B5 + 4 * i, Word(r, 36 + i) >> 2);
  GX2::WriteContextReg(0x2C8, Word(r, 18));
  GX2::WriteContextRegs(0x216, {copy_address >> 8, copy_size >> 3, 0x100000, 0x100000, Word(r, 4)});
  GX2::WriteContextReg(0x207, Word(r, 3));
  if (outputs) {
    u32 ids[10];
    for (u32 i = 0; i < n; ++i) ids[i] = Word(r, 8 + i);
    GX2::WriteContextRegs(0x185, ids, n);
  }
  GX2::WriteContextReg(0x1B1, Word(r, 6));
  GX2::WriteContextReg(0x22B, Word(r, 34) & 0x7FFF);
  GX2::Return(s);
}

void h_SetComputeShader(BridgeCpuState* s) {
  Args a{s};
  lib_bridge::log_formatted(3, "GX2SetComputeShader(0x{:08x})", s->gpr[3]);
  const void* r = a.record(kComputeShaderBytes, "GX2SetComputeShader");
  if (!r) return GX2::Return(s);
  u32 address, size;
  program(r, 12, 13, 29, address, size);
  GX2::CmdReserve(17);
  GX2::WriteContextRegs(0x220, {address >> 8, size >> 3, 0x100000, 0x100000, Word(r, 0)});
  GX2::Return(s);
}

template <u32 base>
void h_SetUniformBlock(BridgeCpuState* s) {
  Args a{s};
  // The guest passes size before data, the reverse of the order SetUniformBlockResource takes.
  const u32 location = a.u(), size = a.u(), data = a.u();
  if (base == GX2::VERTEX_UNIFORM_BLOCK_BASE)
    lib_bridge::log_formatted(3, "GX2SetVertexUniformBlock(0x{:08x},0x{:x},0x{:08x})", location, size, data);
  else if (base == GX2::PIXEL_UNIFORM_BLOCK_BASE)
    lib_bridge::log_formatted(3, "GX2SetPixelUniformBlock(0x{:08x},0x{:x},0x{:08x})", location, size, data);
  else
    lib_bridge::log_formatted(3, "GX2SetGeometryUniformBlock(0x{:08x},0x{:x},0x{:08x})", location, size, data);
  GX2::SetUniformBlockResource(base, location, data, size);
  GX2::Return(s);
}

void h_RSetVertexUniformBlock(BridgeCpuState* s) {
  Args a{s};
  const void* buffer = a.record(16, "GX2RSetVertexUniformBlock");
  const u32 location = a.u(), offset = a.u();
  if (!buffer) return GX2::Return(s);
  GX2::CmdReserve(9);
  const u32 size = Word(buffer, 1) * Word(buffer, 2);
  // A buffer of 0x100 bytes bound at offset 0x40 leaves 0xC0 bytes; an offset equal to the size
  // leaves 0, which is still submitted as an empty block.
  u32 bound = size - offset;
  // An offset past the buffer's end would underflow into a huge block.
  if (offset > size) {
    lib_bridge::log_formatted(0, "GX2RSetVertexUniformBlock: offset 0x{:x} beyond a buffer of 0x{:x} bytes", offset,
                              size);
    bound = 0;
  }
  GX2::SetUniformBlockResource(GX2::VERTEX_UNIFORM_BLOCK_BASE, location, Word(buffer, 3) + offset, bound);
  GX2::Return(s);
}

// Serves the input and the output export alike: the argument counts 16 KiB units, so 4 gives
// 0x10000 bytes.
void h_CalcGeometryShaderRingBufferSize(BridgeCpuState* s) {
  Args a{s};
  GX2::ReturnValue(s, a.u() << 14);
}
}  // namespace

namespace GX2 {
// A size of 0 is stored as 0xFFFFFFFF, the "size minus one" of an empty block.
void SetUniformBlockResource(u32 base, u32 location, u32 address, u32 size) {
  // One header word and eight values. A block owns seven registers, so vertex location 2 starts at
  // 0x7E0 + 14 = 0x7EE.
  CmdReserve(9);
  WritePacket(LattePM4Opcodes::SET_RESOURCE, {base + 7 * location, address, size - 1, 0, 1, 0, 0, 0xC0000000u});
}

void RegisterShaderBindingExports() {
  osLib_addHandler("gx2", "GX2SetPixelShader", h_SetPixelShader);
  osLib_addHandler("gx2", "GX2SetGeometryShader", h_SetGeometryShader);
  osLib_addHandler("gx2", "GX2SetComputeShader", h_SetComputeShader);
  osLib_addHandler("gx2", "GX2SetVertexUniformBlock", h_SetUniformBlock<VERTEX_UNIFORM_BLOCK_BASE>);
  osLib_addHandler("gx2", "GX2RSetVertexUniformBlock", h_RSetVertexUniformBlock);
  osLib_addHandler("gx2", "GX2SetPixelUniformBlock", h_SetUniformBlock<PIXEL_UNIFORM_BLOCK_BASE>);
  osLib_addHandler("gx2", "GX2SetGeometryUniformBlock", h_SetUniformBlock<GEOMETRY_UNIFORM_BLOCK_BASE>);
  osLib_addHandler("gx2", "GX2CalcGeometryShaderInputRingBufferSize", h_CalcGeometryShaderRingBufferSize);
  osLib_addHandler("gx2", "GX2CalcGeometryShaderOutputRingBufferSize", h_CalcGeometryShaderRingBufferSize);
}
}  // namespace GX2
