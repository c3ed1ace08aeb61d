// Test-side builders of canonical game files, written independently of the readers.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {
inline void be32(std::string& s, uint32_t v) {
  for (int sh = 24; sh >= 0; sh -= 8) s += char(v >> sh);
}
inline void be16(std::string& s, uint16_t v) {
  s += char(v >> 8);
  s += char(v);
}
inline void putBe32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (24 - 8 * i));
}
inline uint32_t getBe32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | uint8_t(s[at + i]);
  return v;
}
inline void padTo(std::string& s, size_t align, char fill = '\0') {
  while (s.size() % align) s += fill;
}

uint32_t nameHash(const std::string& name);
// Members must be given in ascending name-hash order and without alignment needs.
std::string sarc(const std::vector<std::pair<std::string, std::string>>& members);

struct Section {
  uint32_t type = 1, flags = 0, addr = 0, align = 0;
  std::string data;
  uint32_t nobitsSize = 0;
};
// A canonical ELF image: header, 12 zero bytes, table at 64, data packed behind it.
std::string elf(const std::vector<Section>& sections);
}  // namespace fixtures

namespace fixtures {
struct Message {
  std::string label;
  uint32_t style = 0;
  std::u16string text;
  std::string attrs = std::string(23, '\0');
};
uint32_t labelHash(const std::string& label);
// A canonical message file: messages get indices in the given order; 101 slots by default.
std::string msbt(const std::vector<Message>& messages, uint32_t slots = 101);
// One LMS section: header, body, 0xAB padding to 16.
std::string lmsSection(const char* magic, const std::string& body);
}  // namespace fixtures

namespace fixtures {
// One chunk of a stage file: its tag (a layer character included) and its records.
struct DzxChunk {
  std::string tag;
  std::vector<std::string> entries;  // RTBL: 8 sub-entry bytes followed by the list bytes
};
// The canonical stage file the writer produces: chunk headers, then each chunk's records
// aligned to 4 with 0xFF, the whole padded to 32.
std::string dzx(const std::vector<DzxChunk>& chunks);
}  // namespace fixtures

namespace fixtures {
// An event list as a graph of events, actors, actions and properties.
struct EventProperty {
  std::string name;
  int type;  // 0 floats, 1 vec3 (floats in threes), 3 ints, 4 string
  std::vector<float> floats;
  std::vector<int32_t> ints;
  std::string str;
};
struct EventAction {
  std::string name;
  int32_t flagId;
  std::vector<EventProperty> props;
};
struct EventActor {
  std::string name;
  int32_t flagId;
  std::vector<EventAction> actions;
};
struct EventRecord {
  std::string name;
  std::vector<EventActor> actors;
};
// A name zero-padded to the 32 bytes the event list stores.
std::string name32(const std::string& name);
// The canonical event list the writer produces for this graph.
std::string eventList(const std::vector<EventRecord>& events);
}  // namespace fixtures
