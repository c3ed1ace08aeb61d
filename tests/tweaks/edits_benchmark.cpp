// The game-file edits against the work around them. One run of every main-module edit (the
// store lists, 256 shop-offset and 256 byte-default edits, 22 dungeon-item rows, a 512 KiB
// patch-data edit in 64 blocks and 2,000 relocations) on the game-layout image, beside
// compressRPX of that image; and instant text on a 3,000-message file beside loading and
// writing that file. Each row's "ratio" counter is the edits' time over the reference's; the
// patch file's conversion, done when Apply_Patch queues its edits, is shown apart.
#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>

#include <yaml-cpp/yaml.h>

#include "filetypes/msbt.h"
#include "filetypes/wiiurpx.h"
#include "seedgen/settings.h"
#include "support/builders.h"
#include "tweaks/code_edits.h"
#include "tweaks/custom_symbols.h"
#include "tweaks/game_module.h"
#include "tweaks/item_edits.h"
#include "tweaks/message_edits.h"
#include "tweaks/patch_diff.h"

namespace {
using namespace tweaks_test;
using Clock = std::chrono::steady_clock;

// The steady clock never runs backwards, so the result cannot be negative; callers multiply by
// 1000 for their millisecond counters.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Builds the patch as YAML text, one "address: [bytes]" line per block. Blocks are 0x2000 bytes
// long and start 0x2000 apart, so they touch without overlapping: 64 * 8192 = 524,288 bytes.
std::string patchData() {
  std::ostringstream out;
  for (uint32_t block = 0; block < 64; ++block) {
    // The address is printed in hex with its 0x prefix. The stream must return to decimal before
    // the list, or a byte such as 16 would be written as 10 and read back as ten.
    out << "0x" << std::hex << (kGameCode + 0x100000 + block * 0x2000) << std::dec << ": [";
    // The values count up from the block's number and wrap after 255: block 63 starts at 63 and
    // reaches 0 at i = 193. Neighbouring blocks therefore differ in content.
    for (int i = 0; i < 0x2000; ++i) out << (i ? "," : "") << ((block + i) & 0xFF);
    out << "]\n";
  }
  return out.str();
}

// Builds the edits without running them; the benchmark applies them in this order. The list starts
// with 14 single edits, then takes five for the statues, two per item id and three per dungeon
// row.
std::vector<EditAction> everyCodeEdit() {
  std::vector<EditAction> edits{crawlSpeedEdit(), grappleAnimationSpeedEdit(), blockMoveAnimationEdit(),
                                miscAnimationsEdit(), stoneHeadEdit(), codeSizeEdit(), relocationClearingEdit(),
                                swordlessRelocationEdit(), spinItemEdit("spin_item_func"), progressiveFunctionEdit(),
                                fieldItemNoOpEdit(), statueRewardColourEdit(),
                                preferenceEdit({kGameData, kGameData + 1, kGameData + 2, kGameData + 3, kGameData + 4},
                                               Settings()),
                                startingGearEdit({1, 2, 3, 4}, kGameData + 16)};
  for (uint8_t id = 163; id <= 167; ++id) edits.push_back(statueRelocationEdit(itemGetAddendOffset(id), 0x02400000));
  // The counter is an int because a uint8_t could never reach 256 and the loop would not end. The
  // casts narrow it where an id is wanted.
  for (int id = 0; id < 256; ++id) {
    edits.push_back(shopItemOffsetEdit(itemDisplayEntry(uint8_t(id)), {0x10, 0x11, 0x12}, uint8_t(id)));
    edits.push_back(itemByteDefaultEdit(itemEntry4(uint8_t(id))));
  }
  for (const DungeonItemRow& row : dungeonItemRows()) {
    const DungeonItemBase base = dungeonItemBase(row.kind);
    const uint8_t id = row.id;
    edits.push_back(dungeonItemFunctionEdit(id, {{id, "spin_item_func"}}));
    edits.push_back(dungeonItemTableEdit(itemRecord28(id), base.v, itemRecord36(id)));
    // The table edit takes the full address, while the relocations in the copy edit take its
    // distance from 0x10000000. A base.v of 0x1004E448, for instance, gives an addend of 0x4E448.
    const int32_t addend = int32_t(base.v - 0x10000000);
    edits.push_back(dungeonItemCopyEdit({itemRecord28(id), 0x201, addend}, {itemRecord36(id), 0x201, addend},
                                        itemRecord36(base.id), itemRecord36(id), itemRecord28(id),
                                        itemRecord28(base.id), itemEntry4(id), base.kindWord));
  }
  return edits;
}

// Times the edits and the compression separately within each pass and reports the edits as the
// benchmark's own time. Symbols, patch text and the list of edits are prepared before the loop, so
// their cost stays out of both sums.
void BM_CodeEditsBesideCompressRPX(benchmark::State& state) {
  SymbolMap symbols{{"spin_item_func", 0x02400000}};
  for (const char* name : {"progressive_sword_item_func", "progressive_shield_item_func", "progressive_bow_item_func",
                           "progressive_wallet_item_func", "progressive_bomb_bag_item_func",
                           "progressive_quiver_item_func", "progressive_camera_item_func", "progressive_sail_item_func",
                           "progressive_magic_meter_item_func"})
    symbols[name] = 0x02410000;
  // The symbols are state shared across the program. They are installed before the edits that name
  // them are built, and stay until the loop has finished.
  setCustomSymbols(symbols);
  const FileTypes::ELF original = gameModule();
  // The patch file's values are converted when its edits are queued, as Apply_Patch does.
  const YAML::Node data = YAML::Load(patchData());
  // The clock starts after YAML::Load, so this counter covers the conversion into blocks and not
  // the parsing of the text. It is measured once, outside the loop.
  auto convertStart = Clock::now();
  const PatchBlocks blocks = convertPatchData(data);
  state.counters["queue_conversion_ms"] = 1000 * secondsSince(convertStart);
  const std::vector<EditAction> edits = everyCodeEdit();
  double editSeconds = 0, compressSeconds = 0;
  for (auto _ : state) {
    // Every pass edits a fresh copy, made before the clock starts. Reusing one module would make
    // later passes edit an already edited image.
    FileTypes::ELF elf = original;
    auto start = Clock::now();
    // The session argument is null: these edits run on the module alone, with no open dump behind
    // them.
    for (const EditAction& edit : edits)
      if (!edit(nullptr, &elf).done()) state.SkipWithError("edit failed");
    if (!applyPatchBlocks(elf, blocks).done()) state.SkipWithError("patch data failed");
    // The relocations sit four bytes apart from kGameCode, the last at kGameCode + 7996, well
    // below the first patch block at kGameCode + 0x100000. The loop index serves as the addend, so
    // no two are alike.
    for (uint32_t i = 0; i < 2000; ++i)
      if (!applyRelocation(elf, kGameCode + 4 * i, 0x201, i).done()) state.SkipWithError("relocation failed");
    const double edited = secondsSince(start);
    // The reference compresses the unedited module, and turning it into file bytes happens before
    // the clock restarts. Only compressRPX itself counts.
    std::stringstream in(gameModuleFile(original)), out;
    start = Clock::now();
    if (compressRPX(in, out) != RPXError::NONE) state.SkipWithError("compress failed");
    const double compressed = secondsSince(start);
    editSeconds += edited;
    compressSeconds += compressed;
    // UseManualTime below makes this the reported time; the compression appears in the counters
    // alone.
    state.SetIterationTime(edited);
  }
  state.counters["edits_ms"] = 1000 * editSeconds / double(state.iterations());
  state.counters["compressRPX_ms"] = 1000 * compressSeconds / double(state.iterations());
  // Both sums cover the same passes, so the pass count cancels out: 50 ms of edits against 500 ms
  // of compression gives 0.1.
  state.counters["ratio"] = editSeconds / compressSeconds;
  clearCustomSymbols();
}
// The count is fixed because, with manual time, the framework would otherwise choose it from the
// edit time alone and overlook the copying and compressing in each pass.
BENCHMARK(BM_CodeEditsBesideCompressRPX)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Runs load, edit and write on one file object, restarting the clock between them. Load and write
// are added up as the reference, and the edit is kept apart.
void BM_InstantTextBesideLoadAndWrite(benchmark::State& state) {
  std::vector<fixtures::Message> messages;
  // The three tags have five code units each and differ in the third.
  const std::u16string tag6{0x000E, 1, 6, 2, 5}, tag2{0x000E, 1, 2, 2, 5}, tag4{0x000E, 1, 4, 2, 5};
  for (int i = 0; i < 3000; ++i) {
    char label[8];
    std::snprintf(label, sizeof label, "%05d", i);
    std::u16string text;
    // Each line carries three tags, which makes 12 per message and 36,000 in the file.
    for (int line = 0; line < 4; ++line) text += u"Some words of a line " + tag6 + u"with a pause" + tag4 + tag2 + u"\n";
    messages.push_back({label, 0, text});
  }
  const std::string bytes = fixtures::msbt(messages, 1543);
  const EditAction edit = instantTextEdit();
  double editSeconds = 0, fileSeconds = 0;
  for (auto _ : state) {
    // The clock starts before the stream is built, so copying the bytes into it counts as part of
    // loading.
    auto start = Clock::now();
    FileTypes::MSBTFile file;
    std::stringstream in(bytes);
    if (file.load(in) != LMSError::NONE) state.SkipWithError("load failed");
    double loadWrite = secondsSince(start);
    start = Clock::now();
    if (!edit(nullptr, &file).done()) state.SkipWithError("edit failed");
    const double edited = secondsSince(start);
    start = Clock::now();
    // The file written is the edited one, so the reference includes writing the messages as the
    // edit left them.
    std::stringstream out;
    if (file.write(out) != LMSError::NONE) state.SkipWithError("write failed");
    loadWrite += secondsSince(start);
    editSeconds += edited;
    fileSeconds += loadWrite;
    state.SetIterationTime(edited);
  }
  state.counters["edit_ms"] = 1000 * editSeconds / double(state.iterations());
  state.counters["load_write_ms"] = 1000 * fileSeconds / double(state.iterations());
  state.counters["ratio"] = editSeconds / fileSeconds;
}
BENCHMARK(BM_InstantTextBesideLoadAndWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
}  // namespace
