/*
 * Builds word streams out of packets and turns such streams back into text. The builder methods
 * append host-order words to one vector and return the builder, so calls chain and stream order is
 * call order. store_be copies the words out without consuming them. disassemble steps from header
 * to header by the payload count it reads there, and disassemble_guest hands it a byte-swapped
 * copy of guest memory.
 */
#include "pm4_builder.h"

#include <fmt/format.h>

#include "core/guest_memory.h"
#include "gx2/pm4.h"

namespace ks::test {
namespace op = LattePM4Opcodes;

Pm4Builder& Pm4Builder::packet(u32 opcode, std::initializer_list<u32> payload) {
  return packet(opcode, std::vector<u32>(payload));
}
Pm4Builder& Pm4Builder::packet(u32 opcode, const std::vector<u32>& payload) {
  // The header takes its count from the payload itself, so the two cannot disagree when
  // disassemble later steps over the packet.
  words_.push_back(op::type3(opcode, static_cast<u32>(payload.size())));
  words_.insert(words_.end(), payload.begin(), payload.end());
  return *this;
}
Pm4Builder& Pm4Builder::type0(u32 reg, std::initializer_list<u32> payload) {
  words_.push_back(op::type0(reg, static_cast<u32>(payload.size())));
  words_.insert(words_.end(), payload.begin(), payload.end());
  return *this;
}
Pm4Builder& Pm4Builder::filler() { return raw(op::FILLER); }
Pm4Builder& Pm4Builder::raw(u32 word) {
  words_.push_back(word);
  return *this;
}
Pm4Builder& Pm4Builder::set_context_reg(u32 offset, std::initializer_list<u32> values) {
  // The offset is itself a payload word: offset 0x90 with two values makes a payload of three.
  std::vector<u32> p{offset};
  p.insert(p.end(), values.begin(), values.end());
  return packet(op::SET_CONTEXT_REG, p);
}
u32 Pm4Builder::store_be(u32 guest_address) const {
  for (size_t i = 0; i < words_.size(); ++i) mem::store_be<u32>(mem::host_ptr(guest_address + 4 * i), words_[i]);
  return guest_address;
}

std::string opcode_name(u32 opcode) {
  switch (opcode) {
#define NAME(x) \
  case op::x: return #x;
    NAME(SET_PREDICATION) NAME(DRAW_INDEX_2) NAME(CONTEXT_CONTROL) NAME(INDEX_TYPE) NAME(DRAW_INDEX_AUTO)
    NAME(DRAW_INDEX_IMMD) NAME(NUM_INSTANCES) NAME(INDIRECT_BUFFER) NAME(STRMOUT_BUFFER_UPDATE) NAME(MEM_SEMAPHORE)
    NAME(WAIT_REG_MEM) NAME(MEM_WRITE) NAME(SURFACE_SYNC) NAME(EVENT_WRITE_EOP) NAME(LOAD_CONFIG_REG)
    NAME(LOAD_CONTEXT_REG) NAME(LOAD_ALU_CONST) NAME(LOAD_LOOP_CONST) NAME(LOAD_RESOURCE) NAME(LOAD_SAMPLER)
    NAME(SET_CONFIG_REG) NAME(SET_CONTEXT_REG) NAME(SET_ALU_CONST) NAME(SET_RESOURCE) NAME(SET_SAMPLER)
    NAME(SET_CTL_CONST) NAME(HLE_REQUEST_SWAP) NAME(HLE_PRESENT) NAME(HLE_SPECIAL_STATE)
#undef NAME
    default: return fmt::format("OP_{:02X}", opcode);
  }
}

std::vector<std::string> disassemble(const u32* w, u32 count) {
  std::vector<std::string> lines;
  for (u32 i = 0; i < count;) {
    const u32 h = w[i];
    const u32 type = op::packet_type(h);
    if (type == 2) {
      lines.push_back("FILLER");
      ++i;
      continue;
    }
    if (type == 1) {
      lines.push_back(fmt::format("TYPE1 {:08X}", h));
      ++i;
      continue;
    }
    const u32 n = op::packet_count(h);
    std::string name = type == 0 ? fmt::format("TYPE0 {:04X}", op::packet_reg(h)) : opcode_name(op::packet_opcode(h));
    // A packet takes one header word plus n payload words. With count 3, a header at 0 and n = 3
    // need 4 words, so the packet is reported by name and the walk stops, since no later header
    // can be located.
    if (i + 1 + n > count) {
      lines.push_back("TRUNCATED " + name);
      break;
    }
    for (u32 k = 0; k < n; ++k) name += fmt::format(" {:X}", w[i + 1 + k]);
    lines.push_back(name);
    i += 1 + n;
  }
  return lines;
}

std::vector<std::string> disassemble_guest(u32 guest_address, u32 count) {
  std::vector<u32> host(count);
  for (u32 i = 0; i < count; ++i) host[i] = mem::load_be<u32>(mem::host_ptr(guest_address + 4 * i));
  return disassemble(host.data(), count);
}
}  // namespace ks::test
