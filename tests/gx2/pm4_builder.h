// Test tables of PM4 packets: a builder that writes them (host order, or big-endian into
// guest memory) and a disassembler that turns a word stream back into one line per packet.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "base/types.h"

namespace ks::test {
class Pm4Builder {
 public:
  Pm4Builder& packet(u32 opcode, std::initializer_list<u32> payload);
  Pm4Builder& packet(u32 opcode, const std::vector<u32>& payload);
  Pm4Builder& type0(u32 reg, std::initializer_list<u32> payload);
  Pm4Builder& filler();
  Pm4Builder& raw(u32 word);
  Pm4Builder& set_context_reg(u32 offset, std::initializer_list<u32> values);

  const std::vector<u32>& words() const { return words_; }
  u32 size() const { return static_cast<u32>(words_.size()); }
  // Stores the words big-endian at the guest address; returns the address.
  u32 store_be(u32 guest_address) const;

 private:
  std::vector<u32> words_;
};

// "NAME w0 w1 ..." per packet (hex payload), "FILLER", "TYPE0 reg [n]"; a packet cut short
// by the end reads "TRUNCATED NAME".
std::vector<std::string> disassemble(const u32* host_words, u32 count);
// The same for big-endian words in guest memory.
std::vector<std::string> disassemble_guest(u32 guest_address, u32 count);
std::string opcode_name(u32 opcode);
}  // namespace ks::test
