/*
 * Converts an event list between its big-endian file form and a graph of shared objects. Loading
 * reads the fixed-size entries table by table, then the value lists, and only then turns indexes
 * into values and links, since an entry may refer to data stored after it. Writing goes the other
 * way: it flattens the graph into tables, works out offsets, indexes and value positions, and then
 * emits the bytes. The entry classes move just their own fixed fields, so links between entries
 * and property values are the job of EventList. New actors and actions draw their flag ids from a
 * pool that loading fills.
 */
#include "filetypes/events.h"

#include <bit>
#include <cstring>

#include "filetypes/elf.h"
#include "filetypes/internal/bytes.h"
#include "filetypes/internal/errors.h"
#include "filetypes/sarc.h"

namespace {
constexpr const char* kUnit = __FILE__;
// Valid flag ids run from 0 to 10239; load ignores ids outside this range when it works out which
// are taken.
constexpr int32_t kFlagIdCount = 10240;
// Entry sizes in the file. They must equal the last field offset plus the padding in the read and
// write methods, for example 0x95 + 27 = 176 for an event and 0x34 + 12 = 64 for a property.
constexpr uint32_t kEventSize = 176, kActorSize = 80, kActionSize = 80, kPropertySize = 64;
using FileTypes::detail::be32;
using FileTypes::detail::putBe32;

EventlistError fail(EventlistError err, int line) {
  FileTypes::detail::logEncountered("EventlistError", eventlistErrorName(err), line, kUnit);
  return err;
}
// A macro rather than a function, so that __LINE__ is the line of the failing check and the return
// leaves the calling method.
#define EVENT_FAIL(err) return fail(EventlistError::err, __LINE__)
#define PASS_ON(expr) FT_PASS_ON(expr, kUnit)

// A name fills a 32-byte field and may use all of it, in which case there is no terminator and the
// length is 32. The search is therefore bounded, and bytes after the first zero are dropped.
std::string nameFrom(const unsigned char* b) {
  const void* nul = std::memchr(b, 0, 32);
  const size_t len = nul ? size_t(static_cast<const unsigned char*>(nul) - b) : 32;
  return std::string(reinterpret_cast<const char*>(b), len);
}
// Clears the field first so that no stale buffer bytes reach the file after a short name. Names
// longer than 32 bytes are cut, and one of exactly 32 is stored without a terminator, which
// nameFrom accepts.
void putName(unsigned char* b, const std::string& name) {
  std::memset(b, 0, 32);
  std::memcpy(b, name.data(), std::min<size_t>(32, name.size()));
}
// Signed view of a stored word: 0xFFFFFFFF becomes -1, the mark for "no entry" in chains and actor
// slots.
int32_t s32(const unsigned char* b) { return static_cast<int32_t>(be32(b)); }
void putS32(unsigned char* b, int32_t v) { putBe32(b, static_cast<uint32_t>(v)); }

// A read that ends exactly at the end of the file still succeeds. A short one sets the stream's
// fail state and yields false, so callers must not use the buffer then.
bool readEntry(std::istream& in, unsigned char* b, size_t n) {
  return bool(in.read(reinterpret_cast<char*>(b), std::streamsize(n)));
}
}  // namespace

const char* eventlistErrorName(EventlistError err) {
  switch (err) {
    case EventlistError::NONE: return "NONE";
    case EventlistError::COULD_NOT_OPEN: return "COULD_NOT_OPEN";
    case EventlistError::UNEXPECTED_EVENT_OFFSET: return "UNEXPECTED_EVENT_OFFSET";
    case EventlistError::NONZERO_PADDING_BYTE: return "NONZERO_PADDING_BYTE";
    case EventlistError::REACHED_EOF: return "REACHED_EOF";
    case EventlistError::DUPLICATE_EVENT_NAME: return "DUPLICATE_EVENT_NAME";
    case EventlistError::NON_BLANK_ACTOR_FOLLOWING_BLANK: return "NON_BLANK_ACTOR_FOLLOWING_BLANK";
    case EventlistError::UNKNOWN_PROPERTY_DATA_TYPE: return "UNKNOWN_PROPERTY_DATA_TYPE";
    case EventlistError::CANT_READ_DATA_TYPE: return "CANT_READ_DATA_TYPE";
    case EventlistError::NO_UNUSED_FLAGS_TO_USE: return "NO_UNUSED_FLAGS_TO_USE";
    case EventlistError::CANNOT_SAVE_ACTOR_WITH_NO_ACTIONS: return "CANNOT_SAVE_ACTOR_WITH_NO_ACTIONS";
    case EventlistError::INDEX_OUT_OF_RANGE: return "INDEX_OUT_OF_RANGE";
    case EventlistError::CYCLIC_CHAIN: return "CYCLIC_CHAIN";
  }
  return "UNKNOWN";
}

// Fills the fixed fields only. The value and nextProperty stay unset until EventList::load has
// read the float, integer and string lists and can resolve the indexes.
EventlistError Property::read(std::istream& in) {
  unsigned char b[kPropertySize];
  if (!readEntry(in, b, sizeof(b))) EVENT_FAIL(REACHED_EOF);
  name = nameFrom(b);
  propertyIndex = s32(b + 0x20);
  dataType = be32(b + 0x24);
  dataIndex = be32(b + 0x28);
  dataSize = be32(b + 0x2C);
  nextPropertyIndex = s32(b + 0x30);
  std::memcpy(padding, b + 0x34, sizeof(padding));
  return EventlistError::NONE;
}

// Writes the index, type and size fields as they stand, so EventList::write must refresh them
// first. The buffer starts uninitialised; the fields and the padding together have to cover all 64
// bytes.
void Property::write(std::ostream& out) const {
  unsigned char b[kPropertySize];
  putName(b, name);
  putS32(b + 0x20, propertyIndex);
  putBe32(b + 0x24, dataType);
  putBe32(b + 0x28, dataIndex);
  putBe32(b + 0x2C, dataSize);
  putS32(b + 0x30, nextPropertyIndex);
  std::memcpy(b + 0x34, padding, sizeof(padding));
  out.write(reinterpret_cast<const char*>(b), sizeof(b));
}

// Leaves properties and nextAction empty; EventList::load follows firstPropertyIndex and
// nextActionIndex once the tables are complete.
EventlistError Action::read(std::istream& in) {
  unsigned char b[kActionSize];
  if (!readEntry(in, b, sizeof(b))) EVENT_FAIL(REACHED_EOF);
  name = nameFrom(b);
  opaque1 = be32(b + 0x20);
  actionIndex = s32(b + 0x24);
  for (int i = 0; i < 3; ++i) flags[i] = s32(b + 0x28 + 4 * i);
  flagId = s32(b + 0x34);
  firstPropertyIndex = s32(b + 0x38);
  nextActionIndex = s32(b + 0x3C);
  std::memcpy(padding, b + 0x40, sizeof(padding));
  return EventlistError::NONE;
}

void Action::write(std::ostream& out) const {
  unsigned char b[kActionSize];
  putName(b, name);
  putBe32(b + 0x20, opaque1);
  putS32(b + 0x24, actionIndex);
  for (int i = 0; i < 3; ++i) putS32(b + 0x28 + 4 * i, flags[i]);
  putS32(b + 0x34, flagId);
  putS32(b + 0x38, firstPropertyIndex);
  putS32(b + 0x3C, nextActionIndex);
  std::memcpy(b + 0x40, padding, sizeof(padding));
  out.write(reinterpret_cast<const char*>(b), sizeof(b));
}

// Linear search that returns the first match, as addProperty does not prevent equal names. The
// result is an empty pointer when nothing matches.
std::shared_ptr<Property> Action::getProperty(const std::string& wanted) const {
  for (const auto& p : properties)
    if (p->name == wanted) return p;
  return {};
}

// The action owns the new property, so the returned pointer is good only while the property stays
// in the list. Until a value is assigned it holds an empty float vector, the first alternative of
// the variant, and would be saved as type 0. Its indexes are set on writing.
Property* Action::addProperty(const std::string& propertyName) {
  auto p = std::make_shared<Property>();
  p->name = propertyName;
  properties.push_back(p);
  return p.get();
}

EventlistError Actor::read(std::istream& in) {
  unsigned char b[kActorSize];
  if (!readEntry(in, b, sizeof(b))) EVENT_FAIL(REACHED_EOF);
  name = nameFrom(b);
  opaque1 = be32(b + 0x20);
  actorIndex = s32(b + 0x24);
  flagId = s32(b + 0x28);
  opaque2 = be32(b + 0x2C);
  initialActionIndex = s32(b + 0x30);
  std::memcpy(padding, b + 0x34, sizeof(padding));
  return EventlistError::NONE;
}

EventlistError Actor::write(std::ostream& out) const {
  unsigned char b[kActorSize];
  putName(b, name);
  putBe32(b + 0x20, opaque1);
  putS32(b + 0x24, actorIndex);
  putS32(b + 0x28, flagId);
  putBe32(b + 0x2C, opaque2);
  putS32(b + 0x30, initialActionIndex);
  std::memcpy(b + 0x34, padding, sizeof(padding));
  out.write(reinterpret_cast<const char*>(b), sizeof(b));
  return EventlistError::NONE;
}

std::shared_ptr<Action> Actor::addAction(FileTypes::EventList& list, const std::string& actionName,
                                         const std::vector<PropertyInit>& inits) {
  auto action = std::make_shared<Action>();
  action->name = actionName;
  actions.push_back(action);
  if (list.unusedFlagIds.empty()) return {};
  // Takes the lowest free id, since load fills the pool in ascending order and removal from the
  // front keeps that order: from {5, 9} the new action gets 5 and {9} remains. The id must leave
  // the pool here or the next caller would receive it too.
  action->flagId = list.unusedFlagIds.front();
  list.unusedFlagIds.erase(list.unusedFlagIds.begin());
  for (const PropertyInit& init : inits) action->addProperty(init.name)->value = init.value;
  return action;
}

// Marks the 20 actor slots as empty with -1, because 0 would refer to the first actor of the
// table.
Event::Event() {
  for (int32_t& v : actorIndexes) v = -1;
  flagsA[0] = flagsA[1] = -1;
  flagsB[0] = flagsB[1] = flagsB[2] = -1;
}

EventlistError Event::read(std::istream& in) {
  unsigned char b[kEventSize];
  if (!readEntry(in, b, sizeof(b))) EVENT_FAIL(REACHED_EOF);
  name = nameFrom(b);
  eventIndex = s32(b + 0x20);
  opaque1 = be32(b + 0x24);
  opaque2 = be32(b + 0x28);
  // The 20 slots take up 0x2C to 0x7B, directly before the actor count at 0x7C. They are indexes
  // into the actor table of the whole file; load turns them into the actors list.
  for (int i = 0; i < 20; ++i) actorIndexes[i] = s32(b + 0x2C + 4 * i);
  actorCount = be32(b + 0x7C);
  for (int i = 0; i < 2; ++i) flagsA[i] = s32(b + 0x80 + 4 * i);
  for (int i = 0; i < 3; ++i) flagsB[i] = s32(b + 0x88 + 4 * i);
  opaqueByte = b[0x94];
  std::memcpy(padding, b + 0x95, sizeof(padding));
  return EventlistError::NONE;
}

void Event::write(std::ostream& out) const {
  unsigned char b[kEventSize];
  putName(b, name);
  putS32(b + 0x20, eventIndex);
  putBe32(b + 0x24, opaque1);
  putBe32(b + 0x28, opaque2);
  for (int i = 0; i < 20; ++i) putS32(b + 0x2C + 4 * i, actorIndexes[i]);
  putBe32(b + 0x7C, actorCount);
  for (int i = 0; i < 2; ++i) putS32(b + 0x80 + 4 * i, flagsA[i]);
  for (int i = 0; i < 3; ++i) putS32(b + 0x88 + 4 * i, flagsB[i]);
  b[0x94] = opaqueByte;
  std::memcpy(b + 0x95, padding, sizeof(padding));
  out.write(reinterpret_cast<const char*>(b), sizeof(b));
}

std::shared_ptr<Actor> Event::getActor(const std::string& wanted) const {
  for (const auto& a : actors)
    if (a->name == wanted) return a;
  return {};
}

// The actor is only appended here; its table index and the event's slots are worked out by
// EventList::write. It needs at least one action before saving, as write refuses actors without
// any.
std::shared_ptr<Actor> Event::addActor(FileTypes::EventList& list, const std::string& actorName) {
  auto actor = std::make_shared<Actor>();
  actor->name = actorName;
  actors.push_back(actor);
  if (list.unusedFlagIds.empty()) return {};
  actor->flagId = list.unusedFlagIds.front();
  list.unusedFlagIds.erase(list.unusedFlagIds.begin());
  return actor;
}

namespace FileTypes {
// Expects a fresh list, because entries are appended to the containers and names already in
// eventsByName count as duplicates. After an error the object stays partly filled and should not
// be used as a loaded list.
EventlistError EventList::load(std::istream& in) {
  using detail::readBe;
  // The order of these pointers is the order of the 14 words in the file and must match
  // headerWords in write.
  uint32_t* words[] = {&eventListOffset,    &eventCount,      &actorListOffset, &actorCount,
                       &actionListOffset,   &actionCount,     &propertyListOffset,
                       &propertyCount,      &floatListOffset, &floatCount,      &integerListOffset,
                       &integerCount,       &stringListOffset, &stringListSize};
  for (uint32_t* w : words)
    if (!readBe(in, *w)) EVENT_FAIL(REACHED_EOF);
  if (!in.read(reinterpret_cast<char*>(headerPadding), 8)) EVENT_FAIL(REACHED_EOF);
  // The header is 14 words of 4 bytes plus 8 padding bytes, so the first table can start at 64.
  if (eventListOffset != 64) EVENT_FAIL(UNEXPECTED_EVENT_OFFSET);

  // The tables are read back to back from offset 64; they must all be there.
  const uint64_t fileSize = detail::streamSize(in);
  // Summed in 64 bits so that huge counts cannot wrap around and pass the check. It also bounds
  // the reserve calls below by the file size. One event, actor, action and property with two
  // floats need 64 + 176 + 80 + 80 + 64 + 8 = 472 bytes.
  const uint64_t tables = 64 + uint64_t(eventCount) * kEventSize + uint64_t(actorCount) * kActorSize +
                          uint64_t(actionCount) * kActionSize + uint64_t(propertyCount) * kPropertySize +
                          4 * (uint64_t(floatCount) + integerCount);
  if (tables > fileSize) EVENT_FAIL(REACHED_EOF);

  in.seekg(64);
  events.reserve(eventCount);
  for (uint32_t i = 0; i < eventCount; ++i) {
    auto e = std::make_shared<Event>();
    events.push_back(e);
    PASS_ON(e->read(in));
    if (eventsByName.count(e->name)) EVENT_FAIL(DUPLICATE_EVENT_NAME);
    eventsByName[e->name] = e;
  }
  // Shared reader for the three remaining entry tables; the element type is taken from the pointer
  // type of the list. The calls below must keep the file order of actors, actions and properties,
  // because reading simply continues at the current position.
  auto readAll = [&](auto& list, uint32_t count) -> EventlistError {
    list.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      auto item = std::make_shared<typename std::decay_t<decltype(list)>::value_type::element_type>();
      list.push_back(item);
      if (const EventlistError err = item->read(in); err != EventlistError::NONE) return err;
    }
    return EventlistError::NONE;
  };
  PASS_ON(readAll(actors, actorCount));
  PASS_ON(readAll(actions, actionCount));
  PASS_ON(readAll(properties, propertyCount));
  floats.reserve(floatCount);
  for (uint32_t i = 0; i < floatCount; ++i) {
    uint32_t bits;
    if (!readBe(in, bits)) EVENT_FAIL(REACHED_EOF);
    // Reinterprets the stored bits instead of converting the number, so write can put the same
    // pattern back.
    floats.push_back(std::bit_cast<float>(bits));
  }
  integers.reserve(integerCount);
  for (uint32_t i = 0; i < integerCount; ++i) {
    int32_t v;
    if (!readBe(in, v)) EVENT_FAIL(REACHED_EOF);
    integers.push_back(v);
  }

  if (uint64_t(stringListOffset) + stringListSize > fileSize) EVENT_FAIL(REACHED_EOF);
  // Each string is followed by zero bytes up to a multiple of 8: a length of 5 has 3 of them, a
  // length of 8 has none. The padding is read from where readCString leaves the stream.
  for (uint64_t k = stringListOffset; k < uint64_t(stringListOffset) + stringListSize;) {
    const std::string s = readCString(in, int64_t(k), false);
    // Besides reporting the failure, this guarantees that k grows on each pass and the loop ends.
    if (s.empty()) EVENT_FAIL(REACHED_EOF);
    // Keyed by the byte offset from the start of the string list, which is what dataIndex holds
    // for a string property.
    stringsByOffset[uint32_t(k - stringListOffset)] = s;
    k += s.size();
    if (s.size() % 8 != 0) {
      const size_t pad = 8 - s.size() % 8;
      for (size_t i = 0; i < pad; ++i) {
        char c;
        if (!in.get(c)) EVENT_FAIL(REACHED_EOF);
        if (c != '\0') EVENT_FAIL(NONZERO_PADDING_BYTE);
      }
      k += pad;
    }
  }

  for (const auto& p : properties) {
    // Widened to 64 bits so that first + count and 3 * count cannot overflow in the range checks.
    const uint64_t first = p->dataIndex, count = p->dataSize;
    switch (p->dataType) {
      case 0:
        if (first + count > floats.size()) EVENT_FAIL(INDEX_OUT_OF_RANGE);
        p->value = std::vector<float>(floats.begin() + first, floats.begin() + first + count);
        break;
      case 1: {
        // For vectors, the index counts single floats but the size counts whole vectors: index 6
        // with size 2 uses floats 6 to 11, so at least 12 must exist.
        if (first + 3 * count > floats.size()) EVENT_FAIL(INDEX_OUT_OF_RANGE);
        std::vector<vec3> v(count);
        for (uint64_t i = 0; i < count; ++i)
          v[i] = {floats[first + 3 * i], floats[first + 3 * i + 1], floats[first + 3 * i + 2]};
        p->value = std::move(v);
        break;
      }
      case 3:
        if (first + count > integers.size()) EVENT_FAIL(INDEX_OUT_OF_RANGE);
        p->value = std::vector<int32_t>(integers.begin() + first, integers.begin() + first + count);
        break;
      case 4: {
        // The index must hit the start of a string exactly. An offset where none starts gives an
        // empty string rather than an error, and dataSize is not consulted.
        const auto it = stringsByOffset.find(p->dataIndex);
        p->value = it == stringsByOffset.end() ? std::string() : it->second;
        break;
      }
      default:
        EVENT_FAIL(CANT_READ_DATA_TYPE);
    }
  }

  // Chains come from the file: every index must be in its table and no chain may loop.
  // A chain may not visit an entry twice; the marks hold the number of the chain that
  // last visited each entry, so a repeat is found before it is linked.
  std::vector<size_t> seenProperty(properties.size(), 0), seenAction(actions.size(), 0);
  size_t chainNumber = 0;
  for (const auto& a : actions) {
    // An action may have no properties. Skipping it here also means the loop below runs at least
    // once, so prev is set when its link is cleared afterwards.
    if (a->firstPropertyIndex == -1) continue;
    int32_t idx = a->firstPropertyIndex;
    // Incremented before use so that the first chain is number 1 and cannot match the initial
    // marks of 0.
    ++chainNumber;
    std::shared_ptr<Property> prev;
    while (idx != -1) {
      if (idx < 0 || size_t(idx) >= properties.size()) EVENT_FAIL(INDEX_OUT_OF_RANGE);
      // A loop would never reach -1, and its shared pointers would keep each other alive. Only a
      // repeat within the same chain is refused; two chains may share entries.
      if (seenProperty[idx] == chainNumber) EVENT_FAIL(CYCLIC_CHAIN);
      seenProperty[idx] = chainNumber;
      const auto& p = properties[idx];
      if (prev) prev->nextProperty = p;
      a->properties.push_back(p);
      prev = p;
      idx = p->nextPropertyIndex;
    }
    prev->nextProperty.reset();
  }
  for (const auto& actor : actors) {
    int32_t idx = actor->initialActionIndex;
    // Unlike a property chain, an action chain may not be empty: -1 is refused here, in line with
    // write, which rejects actors without actions.
    if (idx < 0 || size_t(idx) >= actions.size()) EVENT_FAIL(INDEX_OUT_OF_RANGE);
    actor->initialAction = actions[idx];
    ++chainNumber;
    std::shared_ptr<Action> prev;
    while (idx != -1) {
      if (idx < 0 || size_t(idx) >= actions.size()) EVENT_FAIL(INDEX_OUT_OF_RANGE);
      if (seenAction[idx] == chainNumber) EVENT_FAIL(CYCLIC_CHAIN);
      seenAction[idx] = chainNumber;
      const auto& a = actions[idx];
      if (prev) prev->nextAction = a;
      actor->actions.push_back(a);
      prev = a;
      idx = a->nextActionIndex;
    }
    prev->nextAction.reset();
  }
  for (const auto& e : events) {
    bool blank = false;
    for (int32_t slot : e->actorIndexes) {
      // Slots are filled from the front: {3, 7, -1, ...} gives two actors, while {3, -1, 7, ...}
      // is an error. The slots alone decide this; the stored actorCount is not used.
      if (slot == -1) {
        blank = true;
        continue;
      }
      if (blank) EVENT_FAIL(NON_BLANK_ACTOR_FOLLOWING_BLANK);
      if (slot < 0 || size_t(slot) >= actors.size()) EVENT_FAIL(INDEX_OUT_OF_RANGE);
      e->actors.push_back(actors[slot]);
    }
  }

  // Collects the ids of actors that events refer to and of those actors' actions. Entries in the
  // tables that no event reaches do not reserve an id.
  std::vector<bool> used(kFlagIdCount, false);
  for (const auto& e : events)
    for (const auto& actor : e->actors) {
      if (actor->flagId >= 0 && actor->flagId < kFlagIdCount) used[actor->flagId] = true;
      for (const auto& a : actor->actions)
        if (a->flagId >= 0 && a->flagId < kFlagIdCount) used[a->flagId] = true;
    }
  unusedFlagIds.clear();
  for (int32_t id = 0; id < kFlagIdCount; ++id)
    if (!used[id]) unusedFlagIds.push_back(id);
  return EventlistError::NONE;
}

// Rebuilds the flat tables from events, so an entry that no event reaches is not saved. Both error
// returns come before the first output, which leaves the stream untouched, but the flat lists have
// already been cleared and partly refilled by then. Derived fields of the graph objects are
// updated along the way.
EventlistError EventList::write(std::ostream& out) {
  actors.clear();
  actions.clear();
  properties.clear();
  floats.clear();
  integers.clear();

  // Flat positions per occurrence, so an object reached twice is written twice consistently.
  std::vector<std::vector<int32_t>> eventActors(events.size());
  std::vector<std::vector<int32_t>> actorActions;
  std::vector<std::vector<int32_t>> actionProperties;
  for (size_t j = 0; j < events.size(); ++j) {
    events[j]->eventIndex = static_cast<int32_t>(j);
    // An event entry has 20 slots, so only the first 20 actors are written.
    const size_t n = std::min<size_t>(events[j]->actors.size(), 20);
    for (size_t i = 0; i < n; ++i) {
      // The position is the table size before the push: events with two actors and one actor get
      // {0, 1} and {2}.
      eventActors[j].push_back(static_cast<int32_t>(actors.size()));
      actors.push_back(events[j]->actors[i]);
    }
  }
  for (const auto& actor : actors) {
    if (actor->actions.empty()) EVENT_FAIL(CANNOT_SAVE_ACTOR_WITH_NO_ACTIONS);
    auto& positions = actorActions.emplace_back();
    for (const auto& a : actor->actions) {
      positions.push_back(static_cast<int32_t>(actions.size()));
      actions.push_back(a);
    }
  }
  for (const auto& a : actions) {
    // Adds a row even for an action without properties, so that the row number stays equal to the
    // action's flat position.
    auto& positions = actionProperties.emplace_back();
    for (const auto& p : a->properties) {
      // A variant is in this state only when an assignment to it threw; it then holds no type that
      // could be saved.
      if (p->value.valueless_by_exception()) EVENT_FAIL(UNKNOWN_PROPERTY_DATA_TYPE);
      positions.push_back(static_cast<int32_t>(properties.size()));
      properties.push_back(p);
    }
  }

  eventListOffset = 64;
  eventCount = static_cast<uint32_t>(events.size());
  // Each table starts where the one before it ends. With 2 events the actors begin at 64 + 352 =
  // 416, and with 3 actors the actions begin at 416 + 240 = 656.
  actorListOffset = 64 + kEventSize * eventCount;
  actorCount = static_cast<uint32_t>(actors.size());
  actionListOffset = actorListOffset + kActorSize * actorCount;
  actionCount = static_cast<uint32_t>(actions.size());
  propertyListOffset = actionListOffset + kActionSize * actionCount;
  propertyCount = static_cast<uint32_t>(properties.size());

  struct Data {
    uint32_t type, index, size;
  };
  std::vector<Data> data(properties.size());
  std::vector<std::string> strings(properties.size());
  for (size_t r = 0; r < properties.size(); ++r) {
    const PropertyValue& v = properties[r]->value;
    if (const auto* fl = std::get_if<std::vector<float>>(&v)) {
      // The index is the list size before the insert, so the order of these two statements
      // matters. Plain floats and vectors share one list: 4 floats followed by 2 vectors give {0,
      // 0, 4} and {1, 4, 2}, and the list ends with 10 floats.
      data[r] = {0, uint32_t(floats.size()), uint32_t(fl->size())};
      floats.insert(floats.end(), fl->begin(), fl->end());
    } else if (const auto* v3 = std::get_if<std::vector<vec3>>(&v)) {
      data[r] = {1, uint32_t(floats.size()), uint32_t(v3->size())};
      for (const vec3& x : *v3) floats.insert(floats.end(), {x.x, x.y, x.z});
    } else if (const auto* iv = std::get_if<std::vector<int32_t>>(&v)) {
      data[r] = {3, uint32_t(integers.size()), uint32_t(iv->size())};
      integers.insert(integers.end(), iv->begin(), iv->end());
    } else {
      // Only marks the entry as a string; the second pass below fills in its offset and size.
      data[r] = {4, 0, 0};
    }
  }
  floatListOffset = propertyListOffset + kPropertySize * propertyCount;
  floatCount = static_cast<uint32_t>(floats.size());
  integerListOffset = floatListOffset + 4 * floatCount;
  integerCount = static_cast<uint32_t>(integers.size());
  stringListOffset = integerListOffset + 4 * integerCount;
  std::string stringList;
  for (size_t r = 0; r < properties.size(); ++r) {
    if (data[r].type != 4) continue;
    std::string s = std::get<std::string>(properties[r]->value);
    // A value set without its terminator still gets one, also at a multiple of 8 bytes.
    if (s.empty() || s.back() != '\0') s += '\0';
    // Rounds up to a multiple of 8, as load expects: "abc" with its terminator is 4 bytes and
    // grows to 8, while 8 stays 8. The size stored for the property includes this padding.
    s.resize((s.size() + 7) & ~size_t(7), '\0');
    data[r].index = static_cast<uint32_t>(stringList.size());
    data[r].size = static_cast<uint32_t>(s.size());
    stringList += s;
  }
  stringListSize = static_cast<uint32_t>(stringList.size());

  // Derived fields, then the entries in flat order.
  for (size_t j = 0; j < events.size(); ++j) {
    Event& e = *events[j];
    // Unused slots are reset to -1, which also clears old indexes left from loading or an earlier
    // write.
    for (int i = 0; i < 20; ++i) e.actorIndexes[i] = i < int(eventActors[j].size()) ? eventActors[j][i] : -1;
    e.actorCount = static_cast<uint32_t>(eventActors[j].size());
  }
  seekOrPad(out, 0);
  const uint32_t headerWords[] = {eventListOffset,    eventCount,      actorListOffset, actorCount,
                                  actionListOffset,   actionCount,     propertyListOffset,
                                  propertyCount,      floatListOffset, floatCount,      integerListOffset,
                                  integerCount,       stringListOffset, stringListSize};
  for (uint32_t w : headerWords) detail::writeBe32(out, w);
  out.write(reinterpret_cast<const char*>(headerPadding), 8);
  for (const auto& e : events) e->write(out);
  for (size_t p = 0; p < actors.size(); ++p) {
    Actor& actor = *actors[p];
    // Set directly before the entry is written, not in an earlier pass. An actor used by two
    // events appears twice in the table, and each copy must carry its own position; the object
    // keeps the values of the last one.
    actor.actorIndex = static_cast<int32_t>(p);
    actor.initialAction = actor.actions.front();
    actor.initialActionIndex = actorActions[p].front();
    (void)actor.write(out);
  }
  // Runs through the flat table in step with the rows of positions. This works because actions was
  // filled actor by actor in the same order, so positions[i] equals q here.
  size_t q = 0;
  for (size_t p = 0; p < actors.size(); ++p) {
    const auto& positions = actorActions[p];
    for (size_t i = 0; i < positions.size(); ++i, ++q) {
      Action& a = *actions[q];
      a.actionIndex = static_cast<int32_t>(q);
      a.nextAction = i + 1 < positions.size() ? actions[positions[i + 1]] : nullptr;
      // The last action of an actor gets -1, so the chain stops before the next actor's actions
      // even though they follow directly in the table.
      a.nextActionIndex = i + 1 < positions.size() ? positions[i + 1] : -1;
      a.firstPropertyIndex = actionProperties[q].empty() ? -1 : actionProperties[q].front();
      a.write(out);
    }
  }
  // Counts flat properties across all actions, as q does for actions, and also selects the
  // matching row of data.
  size_t r = 0;
  for (size_t qa = 0; qa < actions.size(); ++qa) {
    const auto& positions = actionProperties[qa];
    for (size_t i = 0; i < positions.size(); ++i, ++r) {
      Property& p = *properties[r];
      p.propertyIndex = static_cast<int32_t>(r);
      p.nextProperty = i + 1 < positions.size() ? properties[positions[i + 1]] : nullptr;
      p.nextPropertyIndex = i + 1 < positions.size() ? positions[i + 1] : -1;
      p.dataType = data[r].type;
      p.dataIndex = data[r].index;
      p.dataSize = data[r].size;
      p.write(out);
    }
  }
  // Floats, integers and strings must follow in this order without gaps, because the offsets in
  // the header were computed that way.
  for (float f : floats) detail::writeBe32(out, std::bit_cast<uint32_t>(f));
  for (int32_t v : integers) detail::writeBe32(out, static_cast<uint32_t>(v));
  out.write(stringList.data(), std::streamsize(stringList.size()));
  return EventlistError::NONE;
}

void EventList::initEmpty() {
  *this = EventList();
  // The one event offset that load accepts.
  eventListOffset = 64;
}

// The list owns the event, so the pointer is valid only while the event stays in it. Reusing a
// name starts from a blank event: nothing is carried over from the old one, and pointers to it
// obtained earlier may no longer be valid.
Event* EventList::addEvent(const std::string& name) {
  auto e = std::make_shared<Event>();
  e->name = name;
  if (auto it = eventsByName.find(name); it != eventsByName.end()) {
    // Replaces the event at its old position, which keeps the order and thus the index on writing.
    // The search compares with the pointer in the map, so the map entry may only be changed after
    // this loop.
    for (auto& existing : events)
      if (existing == it->second) existing = e;
    it->second = e;
    return e.get();
  }
  events.push_back(e);
  eventsByName[name] = e;
  return e.get();
}
}  // namespace FileTypes
