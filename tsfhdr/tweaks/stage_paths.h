// Game-file paths of stage archives, room archives and room files. Most stages keep one
// archive per stage and per room in content/Common/Stage/, but the sea stage's own archive
// and ten of its rooms lie inside pack archives.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

std::filesystem::path getStageFilePath(const std::string& stage);
std::filesystem::path getRoomFilePath(const std::string& stage, uint8_t room);
std::filesystem::path getRoomDzrPath(const std::string& stage, uint8_t room);

// A file of a room archive ("room.dzr", or the collision file "room.dzb") without a format
// tag, so that its edits receive the raw bytes.
std::filesystem::path getRawRoomFilePath(const std::string& stage, uint8_t room, const std::string& file = "room.dzr");

// The stage file (stage.dzs) and the event list inside a stage archive.
std::filesystem::path getStageDzsPath(const std::string& stage);
std::filesystem::path getRawStageDzsPath(const std::string& stage);
std::filesystem::path getEventListPath(const std::string& stage);
