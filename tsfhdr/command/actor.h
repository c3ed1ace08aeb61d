// Actor records of stage and room data, read and written in place in a file's raw bytes at
// offsets the location data gives: ACTR (32 bytes) and SCOB (ACTR plus scale, 36 bytes).
#pragma once
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

struct ACTR {
  std::string name = std::string(8, '\0');
  uint32_t params = 0;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  uint16_t rotationX = 0;
  uint16_t rotationY = 0;
  uint16_t rotationZ = 0;
  uint16_t auxWord = 0;
};

struct SCOB {
  ACTR actr;
  uint8_t scaleX = 0;
  uint8_t scaleY = 0;
  uint8_t scaleZ = 0;
  uint8_t pad = 0;
};

// Read at the read position; fields without bytes left stay 0 (a missing pad byte is 0xFF).
ACTR readACTR(std::istream& in);
SCOB readSCOB(std::istream& in);
void writeACTR(std::ostream& out, const ACTR& actor);
void writeSCOB(std::ostream& out, const SCOB& actor);
