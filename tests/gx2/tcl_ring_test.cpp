// The TCL ring between submitting threads and the GPU thread's reader: order, wrap-around,
// several writers at once, timestamps and the KS_GPU_LAG_MS gate.
#include "gx2/tcl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/cos_module.h"
#include "core/guest_memory.h"
#include "gx2/pm4.h"

namespace {
namespace op = LattePM4Opcodes;
using namespace std::chrono_literals;

std::string logged(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// Converts host words to the big-endian form the ring takes. A failed assertion leaves only this
// helper, not the calling test.
void submit(const std::vector<u32>& host, u32 flags = 0, betype<u64>* ts = nullptr) {
  std::vector<betype<u32>> be(host.begin(), host.end());
  ASSERT_TRUE(TCL::SubmitToRingImpl(be.data(), static_cast<u32>(be.size()), flags, ts));
}

// Counts the words readable now; a word the gate still holds ends the count just as an empty ring
// does.
u32 drain() {
  u32 n = 0, w;
  while (TCL::ReadRingWord(w)) ++n;
  return n;
}

class TclRing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("KS_NO_MSGBOX", "1", 1);
    ks::mem::reserve_guest_memory();
    COSModule* const modules[] = {TCL::GetCOSModule()};
    lib_bridge::start_modules(modules, nullptr);
  }
  // The gate is reloaded without lag before draining. With a lag left by an earlier test, such as
  // 5000 ms, drain would stop at held words and leave them for this test.
  void SetUp() override {
    unsetenv("KS_GPU_LAG_MS");
    TCL::ReloadGateForTesting();
    drain();
  }
};

TEST_F(TclRing, TwoWritersWrapTheRingWithoutLosingOrMixingWords) {
  // 2 x 3000 x 37 data words plus 2000 timestamp packets of six words make 234000, so the
  // 4096-word ring wraps more than fifty times.
  constexpr u32 kSubmissions = 3000, kWords = 37;
  std::atomic<bool> writers_done{false};
  std::vector<u32> next_seq(2, 0);
  u64 last_timestamp = 0;
  std::string error;
  std::thread reader([&] {
    u32 w;
    auto read = [&] {
      while (!TCL::ReadRingWord(w)) {
        if (writers_done && !TCL::ReadRingWord(w)) return false;
        if (writers_done) return true;
        std::this_thread::yield();
      }
      return true;
    };
    while (read()) {
      // Data words have 0 or 1 in their top byte, so none can look like this packet header. The
      // five words after it must follow unbroken; the fourth is the timestamp's low half, the
      // fifth its high half.
      if (w == op::type3(op::EVENT_WRITE_EOP, 5)) {
        u32 eop[5];
        for (u32& e : eop) read(), e = w;
        const u64 t = static_cast<u64>(eop[4]) << 32 | eop[3];
        if (t <= last_timestamp && error.empty()) error = "timestamps out of order";
        last_timestamp = t;
        continue;
      }
      const u32 writer = w >> 24, seq = w & 0xFFFFFF;
      if ((writer > 1 || seq != next_seq[writer]) && error.empty())
        error = "word " + std::to_string(w) + " out of order";
      if (writer <= 1) next_seq[writer] = seq + 1;
    }
  });
  auto writer = [&](u32 id) {
    u32 seq = 0;
    for (u32 s = 0; s < kSubmissions; ++s) {
      std::vector<u32> words(kWords);
      // Writer in the top byte, running number below it: 3000 x 37 = 111000 stays well under 2^24.
      for (u32& x : words) x = id << 24 | seq++;
      submit(words, s % 3 == 0 ? TCL::FLAG_TIMESTAMP : 0);
    }
  };
  std::thread a(writer, 0), b(writer, 1);
  a.join();
  b.join();
  writers_done = true;
  // error, next_seq and last_timestamp are plain variables that the reader thread writes, so they
  // are checked only after this join.
  reader.join();
  EXPECT_EQ(error, "");
  EXPECT_EQ(next_seq[0], kSubmissions * kWords);
  EXPECT_EQ(next_seq[1], kSubmissions * kWords);
  // Each writer stamps every third submission, 1000 of its 3000. The exact value 2000 also relies
  // on no earlier timestamp having been taken in this process.
  EXPECT_EQ(last_timestamp, 2u * kSubmissions / 3);
}

TEST_F(TclRing, LargestSubmissionFitsAnEmptyRingAndWaitsForOneUnreadWord) {
  std::vector<u32> big(TCL::MAX_SUBMIT_WORDS, op::FILLER);
  submit(big);  // 4089 + 6 + 1 = 4096 free words: no wait
  EXPECT_EQ(drain(), TCL::MAX_SUBMIT_WORDS);
  submit({op::FILLER});
  std::atomic<bool> done{false};
  std::thread t([&] {
    submit(big);
    done = true;
  });
  std::this_thread::sleep_for(20ms);
  // Room for a timestamp packet is required even without the flag, so with 4095 words free the
  // submission still waits.
  EXPECT_FALSE(done.load());
  u32 w;
  ASSERT_TRUE(TCL::ReadRingWord(w));
  t.join();
  EXPECT_EQ(drain(), TCL::MAX_SUBMIT_WORDS);
  // One word more than fits is refused instead of waiting for ever.
  std::vector<betype<u32>> too_big(TCL::MAX_SUBMIT_WORDS + 1, betype<u32>(op::FILLER));
  const std::string out = logged([&] { EXPECT_FALSE(TCL::SubmitToRingImpl(too_big.data(), TCL::MAX_SUBMIT_WORDS + 1, 0, nullptr)); });
  EXPECT_NE(out.find("refused a submission of 4090 words"), std::string::npos) << out;
}

TEST_F(TclRing, GateHoldsWordsBackUntilTheyAreDue) {
  setenv("KS_GPU_LAG_MS", "200", 1);
  TCL::ReloadGateForTesting();
  betype<u64> ts;
  submit({op::FILLER, op::FILLER}, TCL::FLAG_TIMESTAMP, &ts);
  u32 w;
  EXPECT_FALSE(TCL::ReadRingWord(w));
  std::this_thread::sleep_for(250ms);
  // Words and their timestamp packet come out together.
  EXPECT_EQ(drain(), 8u);
}

TEST_F(TclRing, IdleGateIsReleasedAfterFortyMilliseconds) {
  setenv("KS_GPU_LAG_MS", "5000", 1);
  TCL::ReloadGateForTesting();
  // The counts run on across tests, so the check below uses the difference.
  const u32 before = TCL::ReleaseCount(4);
  submit({op::FILLER});
  u32 w;
  const std::string out = logged([&] {
    std::this_thread::sleep_for(45ms);
    EXPECT_FALSE(TCL::ReadRingWord(w));  // releases, and finds the words on the next call
  });
  EXPECT_NE(out.find("GPU lag: released after 40 ms without new commands"), std::string::npos) << out;
  EXPECT_EQ(TCL::ReleaseCount(4), before + 1);
  EXPECT_EQ(drain(), 1u);
}

TEST_F(TclRing, ReleaseCountStaysWhenNothingWasHeld) {
  const u32 before = TCL::ReleaseCount(2);
  TCL::GetTimestamp(1);
  EXPECT_EQ(TCL::ReleaseCount(2), before);
}
}  // namespace
