/*
 * Pins the byte layout of ACTR (32 bytes) and SCOB (those 32 and 4 more) through in-memory
 * streams, so a changed field order, width or byte order fails here.
 */
#include "command/actor.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {
TEST(ActorRecords, RoundTripKeepsEveryByte) {
  std::string bytes;
  // The values run from 1 to 246 without a repeat, so swapped bytes cannot go unnoticed.
  for (int i = 0; i < 36; ++i) bytes += char(i * 7 + 1);
  bytes[3] = '\0';  // a NUL inside the name stays part of it
  std::stringstream in(bytes);
  const SCOB s = readSCOB(in);
  EXPECT_EQ(s.actr.name.size(), 8u);
  std::stringstream out;
  writeSCOB(out, s);
  EXPECT_EQ(out.str(), bytes);
  std::stringstream in2(bytes.substr(0, 32));
  std::stringstream out2;
  writeACTR(out2, readACTR(in2));
  EXPECT_EQ(out2.str(), bytes.substr(0, 32));
}

TEST(ActorRecords, FieldsAreBigEndian) {
  ACTR a;
  a.name = "chest\0\0\0";
  a.params = 0x12345678;
  a.y = 1.0f;
  a.rotationY = 0x4000;
  std::stringstream out;
  writeACTR(out, a);
  const std::string b = out.str();
  EXPECT_EQ(b.substr(8, 4), "\x12\x34\x56\x78");
  EXPECT_EQ(b.substr(16, 4), std::string("\x3F\x80\x00\x00", 4));
  EXPECT_EQ(b.substr(26, 2), std::string("\x40\x00", 2));
}

TEST(ActorRecords, ShortReadLeavesZerosAndPadFF) {
  // The explicit length keeps the NULs. The input ends right after params, so nothing is left for
  // the later fields.
  std::stringstream in(std::string("ABCDEFGH\x00\x00\x00\x01", 12));
  const SCOB s = readSCOB(in);
  EXPECT_EQ(s.actr.name, "ABCDEFGH");
  EXPECT_EQ(s.actr.params, 1u);
  EXPECT_EQ(s.actr.x, 0.0f);
  EXPECT_EQ(s.scaleX, 0);
  EXPECT_EQ(s.pad, 0xFF);
}
}  // namespace
