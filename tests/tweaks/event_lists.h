// Event lists for the edits' tests: one loaded from invented records, and a list written back
// to its bytes; both expect the format to take them.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "filetypes/events.h"
#include "support/builders.h"

namespace tweaks_test {
inline FileTypes::EventList eventsOf(const std::vector<fixtures::EventRecord>& events) {
  FileTypes::EventList list;
  std::stringstream in(fixtures::eventList(events));
  EXPECT_EQ(list.load(in), EventlistError::NONE);
  return list;
}
inline std::string written(FileTypes::EventList& list) {
  std::stringstream out;
  EXPECT_EQ(list.write(out), EventlistError::NONE);
  return out.str();
}
}  // namespace tweaks_test
