/*
 * Builds the binary inputs for the tests by appending big-endian fields to strings, without using
 * the classes under test. Variable parts such as names, labels and data are gathered in separate
 * strings, and the offsets in the tables are worked out from their lengths as they grow. Fields
 * that depend on later content are written as zero and patched once it is known. The builders do
 * not check their input, so callers must pass members, labels and records that fit the layouts.
 */
#include "support/builders.h"

#include <bit>

namespace fixtures {
uint32_t nameHash(const std::string& name) {
  uint32_t h = 0;
  // The int8_t step makes bytes above 0x7F negative even where char is unsigned, so the byte 0xFD
  // adds -3. The sum wraps at 32 bits.
  for (char c : name) h = h * 101 + uint32_t(int32_t(int8_t(c)));
  return h;
}

// Members are written in the order given and without alignment between them. The count in the
// attributes is fixed at 1, so names of equal hash would give a wrong archive.
std::string sarc(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string nodes, names, data;
  for (const auto& [name, bytes] : members) {
    be32(nodes, nameHash(name));
    // The names are padded to 4 after each entry, so the division leaves no remainder.
    be32(nodes, 0x01000000u | uint32_t(names.size() / 4));
    // The size before the append is the member's start and the size after it is its end, both
    // counted within the data block.
    be32(nodes, uint32_t(data.size()));
    data += bytes;
    be32(nodes, uint32_t(data.size()));
    names += name;
    names += '\0';
    padTo(names, 4);
  }
  // 0x28 is the three fixed headers together: 0x14 for SARC, 0x0C for SFAT and 8 for SFNT.
  const size_t tableEnd = 0x28 + nodes.size() + names.size();
  // Rounds up to a multiple of 0x2000; a table end of 0x58 gives 0x2000.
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
  // The section table follows the 64-byte header directly, so data begins behind its n entries of
  // 40 bytes.
  const uint32_t dataStart = 64 + 40 * n;
  for (const Section& sec : sections) {
    // Null (0) and NOBITS (8) sections own no bytes in the file and get offset 0. An entry is
    // still pushed so that offsets keeps the same indices as sections.
    if (sec.type == 0 || sec.type == 8) {
      offsets.push_back(0);
      continue;
    }
    // The test also keeps an alignment of 0 away from the remainder below. With five sections data
    // starts at 264, and an alignment of 32 moves the first one to 288.
    if (sec.align > 1) {
      while ((dataStart + body.size()) % sec.align) body += '\0';
    }
    offsets.push_back(dataStart + uint32_t(body.size()));
    body += sec.data;
  }
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x
  // escape.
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
  // The header fields end at 0x34; zeros fill the gap up to the table at 64.
  s.resize(64, '\0');
  for (uint32_t i = 0; i < n; ++i) {
    const Section& sec = sections[i];
    be32(s, i);
    be32(s, sec.type);
    be32(s, sec.flags);
    be32(s, sec.addr);
    be32(s, offsets[i]);
    // A NOBITS section states its size in memory, since its data string is empty.
    be32(s, sec.type == 8 ? sec.nobitsSize : uint32_t(sec.data.size()));
    be32(s, 0);
    be32(s, 0);
    be32(s, sec.align);
    be32(s, 0);
  }
  return s + body;
}
}  // namespace fixtures

namespace fixtures {
uint32_t labelHash(const std::string& label) {
  uint32_t h = 0;
  // Same scheme as nameHash, with 1170 as the factor and bytes again taken as signed.
  for (char c : label) h = h * 1170 + uint32_t(int32_t(int8_t(c)));
  return h;
}

std::string lmsSection(const char* magic, const std::string& body) {
  std::string s = magic;
  // States the body alone, without the 16-byte header or the 0xAB padding that fills the section
  // up to a multiple of 16.
  be32(s, uint32_t(body.size()));
  s += std::string(8, '\0');
  s += body;
  padTo(s, 16, char(0xAB));
  return s;
}

// Writes the sections in the order LBL1, ATR1, TSY1, TXT2. A message's place in the vector is its
// index in all tables. slots must not be 0, and attrs must hold 23 bytes, because that record size
// is stated without a check.
std::string msbt(const std::vector<Message>& messages, uint32_t slots) {
  std::vector<std::vector<uint32_t>> bySlot(slots);
  // Walking the messages in order leaves the indices in a slot ascending.
  for (uint32_t i = 0; i < messages.size(); ++i) bySlot[labelHash(messages[i].label) % slots].push_back(i);
  std::string table, labels;
  be32(table, slots);
  // Label offsets count from the start of the section body, so the first lies behind the count
  // word and the slot records: 4 + 8 * 101 = 812.
  uint32_t offset = 4 + 8 * slots;
  for (const auto& slot : bySlot) {
    be32(table, uint32_t(slot.size()));
    // Written before the slot's own labels are added to offset, so an empty slot gets the place
    // where the next labels begin.
    be32(table, offset);
    for (uint32_t i : slot) {
      // The length is one byte, so a label can have at most 255 characters.
      labels += char(messages[i].label.size());
      labels += messages[i].label;
      be32(labels, i);
      // The 5 extra bytes are the length byte and the 4-byte index.
      offset += uint32_t(messages[i].label.size()) + 5;
    }
  }
  std::string atr;
  be32(atr, uint32_t(messages.size()));
  be32(atr, 23);
  std::string tsy, txt;
  be32(txt, uint32_t(messages.size()));
  // The first text follows the count and the offset words: for four messages at 4 + 16 = 20.
  uint32_t textPos = 4 + 4 * uint32_t(messages.size());
  std::string texts;
  for (const Message& m : messages) {
    atr += m.attrs;
    be32(tsy, m.style);
    be32(txt, textPos);
    for (char16_t c : m.text) be16(texts, uint16_t(c));
    // Two bytes per code unit. Terminators are counted just when the message contains them, as
    // none are added here.
    textPos += 2 * uint32_t(m.text.size());
  }
  txt += texts;
  std::string file = "MsgStdBn";
  be16(file, 0xFEFF);
  be16(file, 0);
  file += char(1);
  file += char(3);
  be16(file, 4);
  be16(file, 0);
  be32(file, 0);
  // Fills the header up to 32 bytes, so the sections start on a multiple of 16.
  file += std::string(10, '\0');
  file += lmsSection("LBL1", table + labels) + lmsSection("ATR1", atr) + lmsSection("TSY1", tsy) +
          lmsSection("TXT2", txt);
  // The size field at 0x12 was written as zero and can be filled in now that the sections are in
  // place.
  putBe32(file, 0x12, uint32_t(file.size()));
  return file;
}
}  // namespace fixtures

namespace fixtures {
// The chunk headers come first, 12 bytes each with tag, count and offset, and the offsets stay
// zero until the data is placed. Tags must be 4 characters long, since the patching below relies
// on that stride.
std::string dzx(const std::vector<DzxChunk>& chunks) {
  std::string f;
  be32(f, uint32_t(chunks.size()));
  for (const DzxChunk& c : chunks) {
    f += c.tag;
    be32(f, uint32_t(c.entries.size()));
    be32(f, 0);
  }
  for (size_t i = 0; i < chunks.size(); ++i) {
    // Padding comes before the position is taken, so the stored offset is a multiple of 4.
    padTo(f, 4, char(0xFF));
    const uint32_t data = uint32_t(f.size());
    fixtures::putBe32(f, 4 + 12 * i + 8, data);
    const DzxChunk& c = chunks[i];
    if (c.tag != "RTBL") {
      for (const auto& e : c.entries) f += e;
      continue;
    }
    const uint32_t n = uint32_t(c.entries.size());
    std::string pointers, subs, lists;
    // An RTBL chunk holds n pointers of 4 bytes, n records of 8 and then the lists, so the lists
    // begin at data + 12 * n. With data at 16 and n = 2 the records stand at 24 and 32 and the
    // lists start at 40.
    uint32_t listPos = data + 12 * n;
    for (uint32_t j = 0; j < n; ++j) {
      be32(pointers, data + 4 * n + 8 * j);
      // Bytes 4 to 7 of an entry are replaced by the real list position. An entry needs at least 8
      // bytes, and what follows them is its list.
      subs += c.entries[j].substr(0, 4);
      be32(subs, listPos);
      lists += c.entries[j].substr(8);
      listPos += uint32_t(c.entries[j].size() - 8);
    }
    f += pointers + subs + lists;
  }
  padTo(f, 32, char(0xFF));
  return f;
}
}  // namespace fixtures

namespace fixtures {
std::string name32(const std::string& n) {
  std::string s = n;
  // Fills with zeros or cuts at 32, so a name of 32 characters or more has no NUL in its field.
  s.resize(32, '\0');
  return s;
}

// Walks events, actors, actions and properties in depth-first order and appends each kind to its
// own string, so indices into a table follow from running counters. The record sizes of 176, 80,
// 80 and 64 bytes must match the offsets worked out at the end.
std::string eventList(const std::vector<EventRecord>& events) {
  std::string ev, ac, an, pr, fl, in, st;
  uint32_t actorN = 0, actionN = 0, propN = 0, floatN = 0, intN = 0;
  size_t nActors = 0, nActions = 0, nProps = 0;
  for (const EventRecord& e : events)
    for (const EventActor& r : e.actors) {
      ++nActors;
      for (const EventAction& a : r.actions) {
        ++nActions;
        nProps += a.props.size();
      }
    }
  uint32_t nextAction = 0, nextProp = 0;
  for (size_t j = 0; j < events.size(); ++j) {
    const EventRecord& e = events[j];
    ev += name32(e.name);
    be32(ev, uint32_t(j));
    be32(ev, 0x11);
    be32(ev, 0x22);
    // actorN has not moved yet for this event, so its actors get consecutive numbers from there.
    // The list has 20 places, and unused ones hold 0xFFFFFFFF.
    for (size_t i = 0; i < 20; ++i) be32(ev, i < e.actors.size() ? actorN + uint32_t(i) : 0xFFFFFFFF);
    be32(ev, uint32_t(e.actors.size()));
    for (int i = 0; i < 5; ++i) be32(ev, 0xFFFFFFFF);
    ev += std::string(28, '\0');
    for (const EventActor& r : e.actors) {
      ac += name32(r.name);
      be32(ac, 0);
      be32(ac, actorN++);
      be32(ac, uint32_t(r.flagId));
      be32(ac, 0);
      be32(ac, nextAction);
      ac += std::string(28, '\0');
      for (size_t ai = 0; ai < r.actions.size(); ++ai) {
        const EventAction& a = r.actions[ai];
        an += name32(a.name);
        be32(an, 0);
        be32(an, actionN++);
        for (int i = 0; i < 3; ++i) be32(an, 0xFFFFFFFF);
        be32(an, uint32_t(a.flagId));
        be32(an, a.props.empty() ? 0xFFFFFFFF : nextProp);
        // actionN was already raised above, so it names the action that follows; the last one of
        // an actor gets 0xFFFFFFFF. Properties are chained in the same way with propN.
        be32(an, ai + 1 < r.actions.size() ? actionN : 0xFFFFFFFF);
        an += std::string(16, '\0');
        ++nextAction;
        for (size_t pi = 0; pi < a.props.size(); ++pi) {
          const EventProperty& p = a.props[pi];
          pr += name32(p.name);
          be32(pr, propN++);
          be32(pr, uint32_t(p.type));
          if (p.type == 4) {
            std::string s = p.str + '\0';
            // Rounds the string with its NUL up to a multiple of 8: 7 characters take 8 bytes, 8
            // characters take 16. The padded size is what the property states.
            s.resize((s.size() + 7) & ~size_t(7), '\0');
            be32(pr, uint32_t(st.size()));
            be32(pr, uint32_t(s.size()));
            st += s;
          } else if (p.type == 3) {
            be32(pr, intN);
            be32(pr, uint32_t(p.ints.size()));
            for (int32_t v : p.ints) be32(in, uint32_t(v));
            intN += uint32_t(p.ints.size());
          } else {
            be32(pr, floatN);
            // Type 1 counts in groups of three floats, while the start index and floatN count
            // single floats.
            be32(pr, uint32_t(p.type == 1 ? p.floats.size() / 3 : p.floats.size()));
            for (float f : p.floats) be32(fl, std::bit_cast<uint32_t>(f));
            floatN += uint32_t(p.floats.size());
          }
          be32(pr, pi + 1 < a.props.size() ? propN : 0xFFFFFFFF);
          pr += std::string(12, '\0');
          ++nextProp;
        }
      }
    }
  }
  std::string h;
  // Each table starts where the one before it ends, in the order in which the strings are joined
  // below. One event puts the actors at 64 + 176 = 240.
  const uint32_t actorOff = 64 + 176 * uint32_t(events.size());
  const uint32_t actionOff = actorOff + 80 * uint32_t(nActors);
  const uint32_t propOff = actionOff + 80 * uint32_t(nActions);
  const uint32_t floatOff = propOff + 64 * uint32_t(nProps);
  const uint32_t intOff = floatOff + 4 * floatN;
  const uint32_t strOff = intOff + 4 * intN;
  for (uint32_t v : {64u, uint32_t(events.size()), actorOff, uint32_t(nActors), actionOff, uint32_t(nActions),
                     propOff, uint32_t(nProps), floatOff, floatN, intOff, intN, strOff, uint32_t(st.size())})
    be32(h, v);
  // The 14 header words take 56 bytes, and these 8 bring the header to the 64 that the first
  // offset states.
  h += "PADDING!";
  return h + ev + ac + an + pr + fl + in + st;
}
}  // namespace fixtures
