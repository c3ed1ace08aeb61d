// Sea rooms 1 to 49 and their island names, both ways.
#pragma once
#include <cstdint>
#include <string>

uint8_t islandRoomByName(const std::string& name);
std::string islandNameByRoom(const uint8_t& room);
