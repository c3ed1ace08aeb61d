#include "support/builders.h"

namespace fixtures {
uint32_t nameHash(const std::string& name) {
  uint32_t h = 0;
  for (char c : name) h = h * 101 + uint32_t(int32_t(int8_t(c)));
  return h;
}

std::string sarc(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string nodes, names, data;
  for (const auto& [name, bytes] : members) {
    be32(nodes, nameHash(name));
    be32(nodes, 0x01000000u | uint32_t(names.size() / 4));
    be32(nodes, uint32_t(data.size()));
    data += bytes;
    be32(nodes, uint32_t(data.size()));
    names += name;
    names += '\0';
    padTo(names, 4);
  }
  const size_t tableEnd = 0x28 + nodes.size() + names.size();
  const uint32_t dataOffset = uint32_t((tableEnd + 0x1FFF) & ~size_t(0x1FFF));
  std::string s = "SARC";
  be16(s, 0x14);
  be16(s, 0xFEFF);
  be32(s, dataOffset + uint32_t(data.size()));
  be32(s, dataOffset);
  be16(s, 0x0100);
  be16(s, 0);
  s += "SFAT";
  be16(s, 0x0C);
  be16(s, uint16_t(members.size()));
  be32(s, 101);
  s += nodes;
  s += "SFNT";
  be16(s, 8);
  be16(s, 0);
  s += names;
  s.resize(dataOffset, '\0');
  return s + data;
}

std::string elf(const std::vector<Section>& sections) {
  const uint32_t n = uint32_t(sections.size());
  std::string body;
  std::vector<uint32_t> offsets;
  const uint32_t dataStart = 64 + 40 * n;
  for (const Section& sec : sections) {
    if (sec.type == 0 || sec.type == 8) {
      offsets.push_back(0);
      continue;
    }
    if (sec.align > 1) {
      while ((dataStart + body.size()) % sec.align) body += '\0';
    }
    offsets.push_back(dataStart + uint32_t(body.size()));
    body += sec.data;
  }
  std::string s = "\x7F" "ELF";
  s += std::string("\x01\x02\x01\xCA\xFE", 5);
  s.resize(16, '\0');
  be16(s, 0xFE01);
  be16(s, 0x14);
  be32(s, 1);
  be32(s, 0x02000000);
  be32(s, 0);
  be32(s, 64);
  be32(s, 0);
  be16(s, 0x34);
  be16(s, 0);
  be16(s, 0);
  be16(s, 40);
  be16(s, uint16_t(n));
  be16(s, 0);
  s.resize(64, '\0');
  for (uint32_t i = 0; i < n; ++i) {
    const Section& sec = sections[i];
    be32(s, i);
    be32(s, sec.type);
    be32(s, sec.flags);
    be32(s, sec.addr);
    be32(s, offsets[i]);
    be32(s, sec.type == 8 ? sec.nobitsSize : uint32_t(sec.data.size()));
    be32(s, 0);
    be32(s, 0);
    be32(s, sec.align);
    be32(s, 0);
  }
  return s + body;
}
}  // namespace fixtures
