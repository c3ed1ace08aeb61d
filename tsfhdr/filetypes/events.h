// Event lists (event_list.dat): a stage's scripted scenes as a graph of events, their actors,
// each actor's chain of actions and each action's chain of properties, whose values live in
// shared float, integer and string lists. The writer renumbers every table and rebuilds
// every offset from the graph.
#pragma once
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "filetypes/filetype.h"

enum struct [[nodiscard]] EventlistError {
  NONE = 0,
  COULD_NOT_OPEN,
  UNEXPECTED_EVENT_OFFSET,
  NONZERO_PADDING_BYTE,
  REACHED_EOF,
  DUPLICATE_EVENT_NAME,
  NON_BLANK_ACTOR_FOLLOWING_BLANK,
  UNKNOWN_PROPERTY_DATA_TYPE,
  CANT_READ_DATA_TYPE,
  NO_UNUSED_FLAGS_TO_USE,
  CANNOT_SAVE_ACTOR_WITH_NO_ACTIONS,
  // An index of a damaged file that points outside its table or list.
  INDEX_OUT_OF_RANGE,
  // A next-action or next-property chain that comes back to an earlier entry.
  CYCLIC_CHAIN,
};
const char* eventlistErrorName(EventlistError err);

struct vec3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};
using PropertyValue = std::variant<std::vector<float>, std::vector<vec3>, std::vector<int32_t>, std::string>;

struct PropertyInit {
  std::string name;
  PropertyValue value;
};

namespace FileTypes {
class EventList;
}

class Property {
 public:
  EventlistError read(std::istream& in);
  void write(std::ostream& out) const;

  std::string name;
  int32_t propertyIndex = 0;
  uint32_t dataType = 0;
  uint32_t dataIndex = 0;
  uint32_t dataSize = 0;
  int32_t nextPropertyIndex = 0;
  uint8_t padding[12]{};
  PropertyValue value;
  std::shared_ptr<Property> nextProperty;
};

class Action {
 public:
  Action() { flags[0] = flags[1] = flags[2] = -1; }
  EventlistError read(std::istream& in);
  void write(std::ostream& out) const;
  std::shared_ptr<Property> getProperty(const std::string& name) const;
  Property* addProperty(const std::string& name);

  std::string name;
  uint32_t opaque1 = 0;
  int32_t actionIndex = 0;
  int32_t flags[3];
  int32_t flagId = 0;
  int32_t firstPropertyIndex = 0;
  int32_t nextActionIndex = 0;
  uint8_t padding[16]{};
  std::vector<std::shared_ptr<Property>> properties;
  std::shared_ptr<Action> nextAction;
};

class Actor {
 public:
  EventlistError read(std::istream& in);
  EventlistError write(std::ostream& out) const;
  // Empty when no flag id is left (the action stays appended, without properties).
  std::shared_ptr<Action> addAction(FileTypes::EventList& list, const std::string& name,
                                    const std::vector<PropertyInit>& properties);

  std::string name;
  uint32_t opaque1 = 0;
  int32_t actorIndex = 0;
  int32_t flagId = 0;
  uint32_t opaque2 = 0;
  int32_t initialActionIndex = 0;
  uint8_t padding[28]{};
  std::vector<std::shared_ptr<Action>> actions;
  std::shared_ptr<Action> initialAction;
};

class Event {
 public:
  Event();
  EventlistError read(std::istream& in);
  void write(std::ostream& out) const;
  std::shared_ptr<Actor> getActor(const std::string& name) const;
  // Empty when no flag id is left (the actor stays appended with flag id 0).
  std::shared_ptr<Actor> addActor(FileTypes::EventList& list, const std::string& name);

  std::string name;
  int32_t eventIndex = 0;
  uint32_t opaque1 = 0;
  uint32_t opaque2 = 0;
  int32_t actorIndexes[20];
  uint32_t actorCount = 0;
  int32_t flagsA[2];
  int32_t flagsB[3];
  uint8_t opaqueByte = 0;
  uint8_t padding[27]{};
  std::vector<std::shared_ptr<Actor>> actors;
};

namespace FileTypes {
class EventList final : public FileType {
 public:
  EventlistError load(std::istream& in);
  EventlistError write(std::ostream& out);
  void initEmpty() override;
  // A name already in the list replaces that event in place, so names stay unique.
  Event* addEvent(const std::string& name);

  uint32_t eventListOffset = 0;
  uint32_t eventCount = 0;
  uint32_t actorListOffset = 0;
  uint32_t actorCount = 0;
  uint32_t actionListOffset = 0;
  uint32_t actionCount = 0;
  uint32_t propertyListOffset = 0;
  uint32_t propertyCount = 0;
  uint32_t floatListOffset = 0;
  uint32_t floatCount = 0;
  uint32_t integerListOffset = 0;
  uint32_t integerCount = 0;
  uint32_t stringListOffset = 0;
  uint32_t stringListSize = 0;
  uint8_t headerPadding[8]{};

  std::vector<std::shared_ptr<Event>> events;
  std::unordered_map<std::string, std::shared_ptr<Event>> eventsByName;
  std::vector<std::shared_ptr<Actor>> actors;
  std::vector<std::shared_ptr<Action>> actions;
  std::vector<std::shared_ptr<Property>> properties;
  std::vector<float> floats;
  std::vector<int32_t> integers;
  std::unordered_map<uint32_t, std::string> stringsByOffset;
  std::vector<int32_t> unusedFlagIds;
};
}  // namespace FileTypes
