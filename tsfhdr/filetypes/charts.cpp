/*
 * Converts the chart list between big-endian bytes and ChartEntry records. ChartList::load reads
 * the count and lets each entry read itself; write goes the same way in reverse. The lookup shared
 * by the whole process is consulted while an entry is read, so setIslandChartLookup has to run
 * before load for item ids to be filled in.
 */
#include "filetypes/charts.h"

#include <atomic>

#include "filetypes/internal/bytes.h"
#include "filetypes/internal/errors.h"

namespace {
constexpr const char* kUnit = __FILE__;
constexpr uint32_t kRecordSize = 38;

uint8_t noChart(uint8_t) { return 255; }
// Starts as noChart and is reset to it on null, so the pointer can be called without a check.
std::atomic<IslandChartLookup> islandChart{noChart};

ChartError fail(ChartError err, int line) {
  FileTypes::detail::logEncountered("ChartError", chartErrorName(err), line, kUnit);
  return err;
}
#define CHART_FAIL(err) return fail(ChartError::err, __LINE__)
}  // namespace

const char* chartErrorName(ChartError err) {
  switch (err) {
    case ChartError::NONE: return "NONE";
    case ChartError::COULD_NOT_OPEN: return "COULD_NOT_OPEN";
    case ChartError::INVALID_NUMBER: return "INVALID_NUMBER";
    case ChartError::REACHED_EOF: return "REACHED_EOF";
  }
  return "UNKNOWN";
}

void setIslandChartLookup(IslandChartLookup lookup) { islandChart = lookup ? lookup : noChart; }

ChartError ChartEntry::read(std::istream& in) {
  using FileTypes::detail::readBe;
  uint8_t x = 0, y = 0;
  if (!(readBe(in, islandByte) && readBe(in, salvageSlot) && readBe(in, number) && readBe(in, kind) &&
        readBe(in, x) && readBe(in, y)))
    CHART_FAIL(REACHED_EOF);
  sectorX = static_cast<int8_t>(x);
  sectorY = static_cast<int8_t>(y);
  for (auto& group : groups)
    for (uint16_t& v : group)
      if (!readBe(in, v)) CHART_FAIL(REACHED_EOF);
  // Only numbers 1 to 49 are looked up. The cast wraps 0 to 255, so one comparison rejects both
  // ends, and a rejected entry keeps the itemId it had.
  if (uint8_t(number - 1) < 49) itemId = islandChart.load()(islandNumber());
  return ChartError::NONE;
}

void ChartEntry::write(std::ostream& out) const {
  const char head[6] = {char(islandByte), char(salvageSlot), char(number),
                        char(kind),       char(sectorX),     char(sectorY)};
  out.write(head, 6);
  for (const auto& group : groups)
    for (uint16_t v : group) FileTypes::detail::writeBe16(out, v);
}

// Seven sectors make a row and (0, 0) is the middle one: (-3, -3) gives -21 - 3 + 25 = 1, and (3,
// 3) gives 49.
uint8_t ChartEntry::islandNumber() const { return static_cast<uint8_t>(7 * sectorY + sectorX + 25); }

uint8_t ChartEntry::itemIfNumbered() const { return uint8_t(number - 1) < 49 ? itemId : 255; }

namespace FileTypes {
ChartError ChartList::load(std::istream& in) {
  if (!detail::readBe(in, recordCount)) CHART_FAIL(REACHED_EOF);
  // Never reserve more records than the bytes left can hold.
  charts.reserve(std::min<uint64_t>(recordCount, detail::bytesLeft(in) / kRecordSize));
  for (uint32_t i = 0; i < recordCount; ++i) {
    ChartEntry entry;
    if (const ChartError err = entry.read(in); err != ChartError::NONE) {
      detail::logPassedOn(__LINE__, kUnit);
      return err;
    }
    charts.push_back(entry);
  }
  return ChartError::NONE;
}

ChartError ChartList::write(std::ostream& out) {
  // The count follows the vector, so charts can be added or removed without touching recordCount.
  recordCount = static_cast<uint32_t>(charts.size());
  detail::writeBe32(out, recordCount);
  for (const ChartEntry& c : charts) c.write(out);
  return ChartError::NONE;
}
}  // namespace FileTypes
