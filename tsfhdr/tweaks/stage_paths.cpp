/*
 * Builds layered paths in which each "@" step tells how to open what stands to its left, down to
 * one file inside nested archives. The private functions put the path together as text, from the
 * archive inwards, and the public ones add a last format tag where needed and convert the result
 * with utf8_path(). The choice between loose files and packs is made in stageFile() and roomFile()
 * alone.
 */
#include "tweaks/stage_paths.h"

#include <unordered_set>

#include "platform/utf8_path.h"
#include "tweaks/game_names.h"

using ks::platform::utf8_path;

namespace {
bool isSeaStage(const std::string& stage) {
  const std::string& sea = patchingNames().seaStage;
  // Without the test for an empty name, an empty stage would equal an unset sea name and be sent
  // to the packs.
  return !sea.empty() && stage == sea;
}

// The paths as text, each made a path once by the function that returns it.
std::string stageFile(const std::string& stage) {
  if (isSeaStage(stage)) return "content/Common/Pack/first_szs_permanent.pack@SARC@" + stage + "_Stage.szs";
  return "content/Common/Stage/" + stage + "_Stage.szs";
}

std::string roomFile(const std::string& stage, uint8_t room) {
  static const std::unordered_set<uint8_t> firstPack = {0, 1, 11, 13, 17, 23};
  static const std::unordered_set<uint8_t> secondPack = {9, 39, 41, 44};
  const std::string n = std::to_string(room);
  // The room sets count for the sea alone: room 44 of the sea comes from szs_permanent2.pack, room
  // 44 of another stage and room 26 of the sea from content/Common/Stage/.
  if (isSeaStage(stage)) {
    if (firstPack.count(room)) return "content/Common/Pack/szs_permanent1.pack@SARC@" + stage + "_Room" + n + ".szs";
    if (secondPack.count(room)) return "content/Common/Pack/szs_permanent2.pack@SARC@" + stage + "_Room" + n + ".szs";
  }
  return "content/Common/Stage/" + stage + "_Room" + n + ".szs";
}

std::string rawRoomFile(const std::string& stage, uint8_t room, const std::string& file) {
  return roomFile(stage, room) + "@YAZ0@SARC@Room" + std::to_string(room) + ".bfres@BFRES@" + file;
}

std::string rawStageDzs(const std::string& stage) { return stageFile(stage) + "@YAZ0@SARC@Stage.bfres@BFRES@stage.dzs"; }
}  // namespace

std::filesystem::path getStageFilePath(const std::string& stage) { return utf8_path(stageFile(stage)); }

std::filesystem::path getRoomFilePath(const std::string& stage, uint8_t room) { return utf8_path(roomFile(stage, room)); }

std::filesystem::path getRawRoomFilePath(const std::string& stage, uint8_t room, const std::string& file) {
  return utf8_path(rawRoomFile(stage, room, file));
}

std::filesystem::path getRoomDzrPath(const std::string& stage, uint8_t room) {
  return utf8_path(rawRoomFile(stage, room, "room.dzr") + "@DZX");
}

std::filesystem::path getRawStageDzsPath(const std::string& stage) { return utf8_path(rawStageDzs(stage)); }

std::filesystem::path getStageDzsPath(const std::string& stage) { return utf8_path(rawStageDzs(stage) + "@DZX"); }

std::filesystem::path getEventListPath(const std::string& stage) {
  return utf8_path(stageFile(stage) + "@YAZ0@SARC@Stage.bfres@BFRES@event_list.dat@EVENTS");
}
