/*
 * Runs writeCharts and then carries out the edits it has queued, by hand, on chart lists and room
 * files built in memory. The order matters: writeCharts fills the session entry of the chart list,
 * running those edits rewrites the records, and only then does a room's entry hold the edit for
 * its salvage points. A room whose chart edit failed gets no edit. The session is shared state, so
 * a test that calls writeCharts more than once starts a FreshSession in between.
 */
#include "command/WriteCharts.h"

#include <gtest/gtest.h>

#include "command/writers_fixture.h"
#include "filetypes/charts.h"
#include "filetypes/dzx.h"
#include "logic/log_capture.hpp"
#include "tweaks/session_fixture.h"
#include "tweaks/stage_paths.h"
#include "support/edit_result.h"

namespace {
using namespace writers_test;
using tweaks_test::FreshSession;

// Record n belongs to island n: its sector, island byte, salvage slot and groups all say n.
FileTypes::ChartList chartList(int seed = 0) {
  // The seed shifts only the island byte and the groups, never the item, so lists with different
  // seeds are searched alike but give away which list a value came from.
  FileTypes::ChartList list;
  for (int n = 1; n <= 49; ++n) {
    ChartEntry e;
    e.number = static_cast<uint8_t>(n);
    e.itemId = static_cast<uint8_t>(150 + n);
    e.kind = n % 2 ? 0 : 5;
    // Islands fill a 7 by 7 grid row by row, with both coordinates from -3 to 3: n = 10 gives x =
    // 9 % 7 - 3 = -1 and y = 9 / 7 - 3 = -2.
    e.sectorX = static_cast<int8_t>((n - 1) % 7 - 3);
    e.sectorY = static_cast<int8_t>((n - 1) / 7 - 3);
    e.islandByte = static_cast<uint8_t>(n + seed);
    e.salvageSlot = static_cast<uint8_t>(n);
    for (int g = 0; g < 16; ++g) e.groups[g / 4][g % 4] = static_cast<uint16_t>(n * 100 + g + seed);
    list.charts.push_back(e);
  }
  list.recordCount = 49;
  return list;
}

class WriteCharts : public WritersTest {
 protected:
  void SetUp() override {
    WritersTest::SetUp();
    // Each island starts with the chart that record n already carries, so a test only states the
    // islands it changes.
    for (uint8_t n = 1; n <= 49; ++n) worlds[0].chartForIsland[n] = static_cast<GameItem>(150 + n);
  }
  // Results follow the queue, which is in island order: island n is at index n - 1.
  std::vector<int> runCharts(FileTypes::ChartList& list) {
    std::vector<int> results;
    for (auto& action : session.entry(kChartListPath).actions) results.push_back(edit_test::editCode(action(&globalSession(), &list)));
    return results;
  }
  // Records are looked up by item because an edit keeps a record's item and changes the island it
  // leads to. The reference points into the list passed in.
  const ChartEntry& carrying(const FileTypes::ChartList& list, uint8_t item) {
    for (const auto& e : list.charts)
      if (e.itemId == item) return e;
    throw std::runtime_error("no record");
  }
};

std::string scob(const std::string& name, uint32_t params) { return actorEntry(name, params) + "\x01\x02\x03\x04"; }

TEST_F(WriteCharts, QueuesOneEditPerIslandAndWaitsWithTheRooms) {
  ASSERT_TRUE(writeCharts(worlds));
  RandoSession::CacheEntry& charts = session.entry(kChartListPath);
  EXPECT_EQ(charts.actions.size(), 49u);
  // One dependent per room, not per file, so a pack shared by five rooms counts five times.
  ASSERT_EQ(charts.dependents.size(), 49u);
  EXPECT_EQ(charts.dependents[0], session.entry(getRoomDzrPath("Qzz", 1)).getRoot());
  EXPECT_EQ(charts.dependents[48], session.entry(getRoomDzrPath("Qzz", 49)).getRoot());
  // Rooms inside one pack share its top-level file, which waits once per room.
  EXPECT_EQ(session.entry("content/Common/Pack/szs_permanent1.pack").waitCount.load(), 5);
  EXPECT_EQ(session.entry("content/Common/Pack/szs_permanent2.pack").waitCount.load(), 4);
  EXPECT_EQ(session.entry("content/Common/Stage/Qzz_Room2.szs").waitCount.load(), 1);
}

TEST_F(WriteCharts, SwappedIslandsSwapTheirChartData) {
  worlds[0].chartForIsland[3] = static_cast<GameItem>(160);
  worlds[0].chartForIsland[10] = static_cast<GameItem>(153);
  ASSERT_TRUE(writeCharts(worlds));
  FileTypes::ChartList list = chartList();
  // The edits overwrite the list in place, so the old values need a copy.
  const FileTypes::ChartList before = list;
  EXPECT_EQ(runCharts(list), std::vector<int>(49, 1));
  const ChartEntry& nowThree = carrying(list, 160);  // island 10's chart now leads to island 3
  EXPECT_EQ(nowThree.islandNumber(), 3);
  EXPECT_EQ(nowThree.islandByte, 3);
  EXPECT_EQ(nowThree.groups[3][3], 315);
  // Slot, number and kind stay with the chart's record; only the island data moves.
  EXPECT_EQ(nowThree.salvageSlot, 10);
  EXPECT_EQ(nowThree.number, 10);
  EXPECT_EQ(nowThree.kind, before.charts[9].kind);
  const ChartEntry& nowTen = carrying(list, 153);
  EXPECT_EQ(nowTen.islandNumber(), 10);
  // Island 3's edit has by now overwritten record 10, so 1000 can only come from data saved before
  // the first edit.
  EXPECT_EQ(nowTen.groups[0][0], 1000);
  EXPECT_EQ(nowTen.salvageSlot, 3);
  EXPECT_EQ(carrying(list, 151).islandNumber(), 1);

  // Room 3's salvage points take the slot of the chart now assigned to it.
  FileTypes::DZXFile room;
  DZXChunk chunk;
  chunk.type = "SCOB";
  for (const auto& data : {scob("Salv2", 0x0A000000), scob("Salv4", 0x10FFFFFF), scob("Pot1", 0x00000000),
                           scob("Salv0", 0x05F00123)})
    chunk.entities.push_back({data});
  room.chunks.push_back(chunk);
  auto& roomEdits = session.entry(getRoomDzrPath("Qzz", 3)).actions;
  ASSERT_EQ(roomEdits.size(), 1u);
  EXPECT_TRUE(edit_test::isMade(roomEdits[0](&globalSession(), &room)));
  // The slot fills bits 20 to 27: 10 << 20 is 0x00A00000. In 0x05F00123 the old 0x5F gives way and
  // the low 0x00123 stays.
  EXPECT_EQ(be32(room.chunks[0].entities[0].data, 8), 0x00A00000u);
  EXPECT_EQ(be32(room.chunks[0].entities[1].data, 8), 0x10FFFFFFu);  // top byte 16: left alone
  EXPECT_EQ(be32(room.chunks[0].entities[2].data, 8), 0u);           // not a salvage point
  EXPECT_EQ(be32(room.chunks[0].entities[3].data, 8), 0x00A00123u);
  EXPECT_EQ(room.chunks[0].entities[0].data.substr(32), "\x01\x02\x03\x04");
}

// A sea room without a salvage point the edit takes: with charts shuffled its island's
// treasure would answer to another chart, so the edit fails; otherwise it is only skipped.
TEST_F(WriteCharts, ARoomWithoutASalvagePointFailsOnlyWhenChartsAreShuffled) {
  const struct Row {
    const char* what;
    bool shuffled;
    std::vector<std::string> objects;  // the room's SCOB records
    int expected;                      // 1 made, 0 failed, 2 skipped
  } rows[] = {
      {"shuffled, no salvage point", true, {scob("Pot1", 0)}, 0},
      {"shuffled, only a point the edit leaves alone", true, {scob("Salv2", 0x10000000)}, 0},
      {"shuffled, a salvage point", true, {scob("Pot1", 0), scob("Salv5", 0x01000000)}, 1},
      {"not shuffled, no salvage point", false, {scob("Pot1", 0)}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshSession fresh;
    worlds[0].getSettings().randomize_charts = row.shuffled;
    ASSERT_TRUE(writeCharts(worlds));
    FileTypes::ChartList list = chartList();
    // Needed for its side effect: it puts the edit into room 20's entry.
    runCharts(list);
    FileTypes::DZXFile room;
    DZXChunk chunk;
    chunk.type = "SCOB";
    for (const std::string& data : row.objects) chunk.entities.push_back({data});
    room.chunks.push_back(chunk);
    auto& roomEdits = session.entry(getRoomDzrPath("Qzz", 20)).actions;
    ASSERT_EQ(roomEdits.size(), 1u);
    const EditResult result = roomEdits[0](&globalSession(), &room);
    EXPECT_EQ(edit_test::editCode(result), row.expected) << result.reason();
    if (row.expected != 1) {
      EXPECT_EQ(result.reason(), "found no salvage point to take the chart's slot");
    }
  }
}

TEST_F(WriteCharts, MissingChartsChangeNothingAndAreLogged) {
  worlds[0].chartForIsland[7] = static_cast<GameItem>(250);  // no record carries it
  worlds[0].chartForIsland.erase(8);
  ASSERT_TRUE(writeCharts(worlds));
  FileTypes::ChartList list = chartList();
  // Changed after writeCharts has returned, so only the queued edit itself can notice it.
  list.charts[4].kind = 3;  // island 5 has no chart of its own now
  const FileTypes::ChartList before = list;
  const std::vector<int> results = runCharts(list);
  for (int n : {5, 7, 8}) EXPECT_EQ(results[n - 1], 0) << n;
  // 49 islands less the three without a usable chart.
  EXPECT_EQ(std::count(results.begin(), results.end(), 1), 46);
  for (int n : {5, 7, 8}) {
    EXPECT_EQ(list.charts[n - 1].groups[1][1], before.charts[n - 1].groups[1][1]) << n;
    EXPECT_TRUE(session.entry(getRoomDzrPath("Qzz", static_cast<uint8_t>(n))).actions.empty()) << n;
  }
}

TEST_F(WriteCharts, EachRunTakesItsOwnSnapshot) {
  ASSERT_TRUE(writeCharts(worlds));
  FileTypes::ChartList first = chartList();
  runCharts(first);
  FreshSession again;
  worlds[0].chartForIsland[1] = static_cast<GameItem>(152);
  worlds[0].chartForIsland[2] = static_cast<GameItem>(151);
  ASSERT_TRUE(writeCharts(worlds));
  FileTypes::ChartList second = chartList(7);
  runCharts(second);
  // The 7 comes from the second list's seed; data kept from the first run would give 1 here and
  // 200 below.
  EXPECT_EQ(carrying(second, 152).islandByte, 1 + 7);
  EXPECT_EQ(carrying(second, 151).groups[0][0], 200 + 7);
}
}  // namespace
