/*
 * Checks the guest's general system calls: log output, panic and exit, fixed answers, system
 * configuration, and the data and locks of the C library. Each case places strings and records in
 * guest memory, makes the call, then compares the result, the captured log text and the memory
 * afterwards. Calls that end the process run as death tests in a child. Lock cases take their
 * contexts from idle threads, because a lock needs an owner, while the others use the fixture's
 * own context.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstring>
#include <functional>

#include "guest_threads.h"
#include "hle_call.h"
#include "os/system.h"

namespace {
using namespace ks;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using test::be32;
using test::call;
using test::logged;
using test::put_string;

constexpr u32 kText = 0x20000000;
constexpr u32 kBuf = 0x20001000;

// Each call gives the context of another thread, so two calls make two separate lock owners.
GuestContext& idle_thread() { return test::idle_thread()->context; }

class System : public ::testing::Test {
 protected:
  void SetUp() override { mem::reserve_guest_memory(); }
  GuestContext ctx{};
};

TEST_F(System, ReportFormatsAndDropsTheLineEnds) {
  put_string(kText, "value %d\n");
  EXPECT_THAT(logged([&] { call(ctx, "OSReport", {kText, 42}); }), EndsWith("] [guest] value 42\n"));
  // All three trailing break characters go, and the log adds a single line end of its own.
  put_string(kText, "two\r\n\n");
  EXPECT_THAT(logged([&] { call(ctx, "OSReport", {kText}); }), EndsWith("] [guest] two\n"));
}

TEST_F(System, ConsoleWriteLogsExactlyTheGivenBytes) {
  put_string(kText, "abc\ndef");
  // Four bytes cover "abc" and the break, which is then dropped; "def" must not appear. A length
  // of 0 still logs an empty line.
  EXPECT_THAT(logged([&] { call(ctx, "OSConsoleWrite", {kText, 4}); }), EndsWith("] [guest] abc\n"));
  EXPECT_THAT(logged([&] { call(ctx, "OSConsoleWrite", {kText, 0}); }), EndsWith("] [guest] \n"));
  // A length past committed memory logs what is there.
  put_string(0x4FFFFFFE, "z");
  // Only three bytes, 0x4FFFFFFD to 0x4FFFFFFF, lie before 0x50000000, although 0x1000 are asked
  // for. The first of them is not set here, so the check stops at the prefix.
  EXPECT_THAT(logged([&] { call(ctx, "OSConsoleWrite", {0x4FFFFFFD, 0x1000}); }), HasSubstr("] [guest] "));
}

TEST_F(System, PanicEndsTheProcessThroughTheFatalPath) {
  // Set before the death tests, since their child processes inherit the environment.
  setenv("KS_NO_MSGBOX", "1", 1);
  put_string(kText, "bad %s");
  put_string(kBuf, "state");
  // The arguments are file name, line, format and the format's values. A file address of 0 prints
  // as an empty name, which leaves "at :12".
  EXPECT_EXIT(call(ctx, "OSPanic", {0, 12, kText, kBuf}), ::testing::ExitedWithCode(1),
              "E \\[fatal\\] guest OSPanic at :12: bad state");
  put_string(kBuf + 0x100, "main.cpp");
  // The line number is printed unsigned, so 0xFFFFFFFF becomes 4294967295.
  EXPECT_EXIT(call(ctx, "OSPanic", {kBuf + 0x100, 0xFFFFFFFF, kText, kBuf}), ::testing::ExitedWithCode(1),
              "guest OSPanic at main.cpp:4294967295: bad state");
}

TEST_F(System, ExitEndsTheProcessWithTheGamesStatus) {
  // Windows keeps all 32 bits of a status; POSIX only the low 8. GoogleTest's Windows
  // expressions have no brackets.
#ifdef _WIN32
  EXPECT_EXIT(call(ctx, "exit", {3}), ::testing::ExitedWithCode(3), "\\] guest called exit\\(3\\)");
  EXPECT_EXIT(call(ctx, "_Exit", {0xFFFFFFFF}), ::testing::ExitedWithCode(-1), "guest called exit\\(-1\\)");
#else
  EXPECT_EXIT(call(ctx, "exit", {3}), ::testing::ExitedWithCode(3), "] guest called exit\\(3\\)");
  // The message shows the status as signed, -1, while the process ends with its low 8 bits, 255.
  EXPECT_EXIT(call(ctx, "_Exit", {0xFFFFFFFF}), ::testing::ExitedWithCode(255), "guest called exit\\(-1\\)");
#endif
}

TEST_F(System, FixedAnswers) {
  const std::pair<const char*, u32> answers[] = {
      {"OSIsDebuggerPresent", 0}, {"OSIsDebuggerInitialized", 0}, {"OSEnableHomeButtonMenu", 1},
      {"IMEnableDim", 0},         {"IMDisableDim", 0},            {"UCOpen", 1},
      {"UCClose", 0},             {"OSSavesDone_ReadyToRelease", 0x5555}};
  for (auto [name, want] : answers) {
    // Presets the result register so that a call which never writes it gives 0x5555. That is the
    // answer expected of OSSavesDone_ReadyToRelease; the other calls must put their own value
    // there.
    ctx.gpr[3] = 0x5555;
    EXPECT_EQ(call(ctx, name), want) << name;
  }
  test::put_be32(kBuf, 0xFFFFFFFF);
  EXPECT_EQ(call(ctx, "IMIsDimEnabled", {kBuf}), 0u);
  EXPECT_EQ(be32(kBuf), 0u);
  // An output address of 0 is accepted, and the answer stays the same.
  EXPECT_EQ(call(ctx, "IMIsDimEnabled", {0}), 0u);
}

TEST_F(System, QuestionsAboutMissingFeaturesAreLogged) {
  put_string(kText, "HOME");
  *mem::host_ptr(kBuf) = 'x';
  EXPECT_THAT(logged([&] { EXPECT_EQ(call(ctx, "ENVGetEnvironmentVariable", {kText, 0, 16}), 1u); }),
              HasSubstr("[hle] ENVGetEnvironmentVariable(HOME)"));
  // With a size of 0 there is no room even for a terminator, so the byte 'x' must survive. With
  // size 16 the buffer becomes an empty string.
  EXPECT_EQ(call(ctx, "ENVGetEnvironmentVariable", {kText, kBuf, 0}), 1u);
  EXPECT_EQ(*mem::host_ptr(kBuf), 'x');
  EXPECT_EQ(call(ctx, "ENVGetEnvironmentVariable", {kText, kBuf, 16}), 1u);
  EXPECT_EQ(*mem::host_ptr(kBuf), 0);

  EXPECT_THAT(logged([&] { EXPECT_EQ(call(ctx, "OSSetExceptionCallback", {3, 0x02001234}), 0u); }),
              HasSubstr("[hle] OSSetExceptionCallback(type 3, 02001234)"));
  // The two output words start as all ones, so the zeros checked below must have been written by
  // the call.
  test::put_be32(kBuf, 0xFFFFFFFF);
  test::put_be32(kBuf + 4, 0xFFFFFFFF);
  EXPECT_THAT(logged([&] { EXPECT_EQ(call(ctx, "OSGetSharedData", {2, 0, kBuf, kBuf + 4}), 0u); }),
              HasSubstr("[hle] OSGetSharedData(type 2)"));
  EXPECT_EQ(be32(kBuf), 0u);
  EXPECT_EQ(be32(kBuf + 4), 0u);
}

// Builds one 84-byte entry: the key text at offset 0, zeros after it, and the address of the value
// buffer at offset 80. The key and its terminator must fit in the first 80 bytes.
void sys_config_entry(u32 entry, const char* key, u32 buffer) {
  std::memset(mem::host_ptr(entry), 0, 84);
  put_string(entry, key);
  test::put_be32(entry + 80, buffer);
}

TEST_F(System, SysConfigAnswersKnownKeysInTheirWidth) {
  const u32 entries = 0x20002000, values = 0x20003000;
  // The 0xEE fill makes the width of each answer visible, as the byte after the value must keep
  // it.
  std::memset(mem::host_ptr(values), 0xEE, 0x40);
  sys_config_entry(entries, "cafe.language", values);
  sys_config_entry(entries + 84, "cafe.version", values + 0x10);
  sys_config_entry(entries + 168, "Cafe.Language", values + 0x20);
  sys_config_entry(entries + 252, "cafe.initial_launch", values + 0x30);
  const std::string log = logged([&] { EXPECT_EQ(call(ctx, "UCReadSysConfig", {1, 4, entries}), 0u); });
  const u8* v = mem::host_ptr(values);
  // The language is a four-byte 1 and the version a two-byte 0; the initial launch value further
  // down is a single byte, 2.
  EXPECT_EQ(std::vector<u8>(v, v + 5), (std::vector<u8>{0, 0, 0, 1, 0xEE}));
  EXPECT_EQ(std::vector<u8>(v + 0x10, v + 0x13), (std::vector<u8>{0, 0, 0xEE}));
  EXPECT_EQ(v[0x20], 0xEE);  // letter case matters
  EXPECT_EQ(v[0x30], 2);
  EXPECT_EQ(v[0x31], 0xEE);
  EXPECT_THAT(log, HasSubstr("[hle] UCReadSysConfig cafe.language -> 1\n"));
  EXPECT_THAT(log, HasSubstr("[hle] UCReadSysConfig Cafe.Language -> 0 (unknown)\n"));
  // An empty list succeeds and logs nothing.
  EXPECT_EQ(logged([&] { EXPECT_EQ(call(ctx, "UCReadSysConfig", {1, 0, entries}), 0u); }), "");
}

// The entry list and each value buffer come from the game: a range outside guest memory is
// refused before anything is read or written.
TEST_F(System, SysConfigRefusesRangesOutsideGuestMemory) {
  const u32 entries = 0x20002000, values = 0x20003000;
  std::memset(mem::host_ptr(values), 0xEE, 8);
  struct Case {
    u32 count, entries, buffer;
  };
  // The byte size has to be worked out in more than 32 bits: 0x40000000 entries of 84 bytes are
  // 0x1500000000 bytes, whose low 32 bits are 0 and would pass for an empty list.
  const Case bad[] = {
      {1, 0xFFFFFFF0, 0},             // one entry crossing the end of the address space
      {0x10000000, entries, values},  // a count whose entries run far past MEM2
      {0x40000000, entries, values},  // a count whose byte size passes 4 GiB
      {1, 0x01000000, 0},             // entries below the code region
      {1, entries, 0xFFFFFFFE},       // a four-byte value at the last two bytes
      {1, entries, 0x01000000},       // a value buffer never committed
  };
  const std::string log = logged([&] {
    for (const Case& c : bad) {
      // Rewrites the one well-placed entry for each case. The last two cases have a valid list and
      // are refused because of the buffer address in it.
      sys_config_entry(entries, "cafe.language", c.buffer);
      EXPECT_EQ(call(ctx, "UCReadSysConfig", {1, c.count, c.entries}), 0xFFFFFFFFu) << std::hex << c.entries;
    }
  });
  EXPECT_THAT(log, HasSubstr("UCReadSysConfig: the entry list at FFFFFFF0 (84 bytes) lies outside guest memory"));
  // Searches again from just past the first match: six calls are refused, but only the first
  // leaves a line.
  EXPECT_EQ(log.find("UCReadSysConfig: ", log.find("UCReadSysConfig: ") + 1), std::string::npos) << "logged once";
  EXPECT_EQ(be32(values), 0xEEEEEEEEu);
}

TEST_F(System, CLibraryDataImports) {
  // Registration comes first, since find_data looks the imports up by module and name.
  hle::register_coreinit();
  const u32 iob = 0x20004000;
  std::memset(mem::host_ptr(iob), 0xEE, 64);
  // find_data gives a function that fills in the import at the address passed to it. The entries
  // of _iob are 16 bytes apart, and the word at offset 12 of each is set: 12, 28 and 44.
  hle::find_data("coreinit", "_iob")(iob);
  EXPECT_EQ(be32(iob + 12), 1u);
  EXPECT_EQ(be32(iob + 28), 0x00040002u);
  EXPECT_EQ(be32(iob + 44), 0x00080002u);
  EXPECT_EQ(be32(iob + 8), 0xEEEEEEEEu);
  hle::find_data("coreinit", "__gh_FOPEN_MAX")(kBuf);
  EXPECT_EQ(mem::load_be<u16>(mem::host_ptr(kBuf)), 100u);
  for (const char* name : {"environ", "__atexit_cleanup", "__stdio_cleanup", "__cpp_exception_init_ptr",
                           "__cpp_exception_cleanup_ptr"}) {
    test::put_be32(kBuf, 0xFFFFFFFF);
    hle::find_data("coreinit", name)(kBuf);
    EXPECT_EQ(be32(kBuf), 0u) << name;
  }

  const u32 first = call(ctx, "__ghs_flock_ptr", {iob});
  EXPECT_GE(first, mem::system_area_begin);
  EXPECT_EQ(call(ctx, "__ghs_flock_ptr", {iob + 16}), first + 4);
  // Entries 0 to 99 each have a four-byte lock word. Addresses past the table or before it get the
  // first word, and an address inside an entry is rounded down: 99 * 16 + 8 gives word 99, at
  // first + 396.
  EXPECT_EQ(call(ctx, "__ghs_flock_ptr", {iob + 100 * 16}), first);
  EXPECT_EQ(call(ctx, "__ghs_flock_ptr", {iob - 16}), first);
  EXPECT_EQ(call(ctx, "__ghs_flock_ptr", {iob + 99 * 16 + 8}), first + 99 * 4);
}

TEST_F(System, GlobalLockIsRecursive) {
  GuestContext& t = idle_thread();
  call(t, "__ghsLock");
  call(t, "__ghsLock");
  call(t, "__ghsUnlock");
  // The second unlock matches the first lock and frees it; one more finds no owner and warns.
  EXPECT_THAT(logged([&] { call(t, "__ghsUnlock"); }), Not(HasSubstr("not owned")));
  EXPECT_THAT(logged([&] { call(t, "__ghsUnlock"); }), HasSubstr("not owned by the calling thread"));
}

TEST_F(System, LibraryMutexesAndFileLocks) {
  GuestContext& a = idle_thread();
  GuestContext& b = idle_thread();
  call(a, "__ghs_mtx_init", {kBuf});
  // kBuf holds only the address of the mutex, which itself is made in the system area. The lock
  // calls take the address of that word, not of the mutex.
  const u32 m = be32(kBuf);
  EXPECT_GE(m, mem::system_area_begin);
  EXPECT_EQ(std::memcmp(mem::host_ptr(m), "mUtX", 4), 0);
  call(a, "__ghs_mtx_lock", {kBuf});
  EXPECT_THAT(logged([&] { call(b, "__ghs_mtx_unlock", {kBuf}); }),
              HasSubstr(fmt::format("unlock of mutex {:08X} not owned", m)));
  call(a, "__ghs_mtx_unlock", {kBuf});
  // With no core running, this lock must not block, so it has to follow the unlock by a.
  call(b, "__ghs_mtx_lock", {kBuf});
  call(b, "__ghs_mtx_unlock", {kBuf});

  // The file lock is used on this address with no init call before it.
  const u32 word = 0x20005000;
  call(a, "__ghs_flock_file", {word});
  EXPECT_THAT(logged([&] { call(b, "__ghs_funlock_file", {word}); }), HasSubstr("not owned"));
  EXPECT_THAT(logged([&] { call(a, "__ghs_funlock_file", {word}); }), Not(HasSubstr("not owned")));
}

TEST(TrimLineEnd, RemovesOnlyTrailingBreaks) {
  EXPECT_EQ(hle::trim_line_end("a\r\n\n"), "a");
  // Breaks at the start and in the middle stay; a text made only of breaks becomes empty.
  EXPECT_EQ(hle::trim_line_end("\na\nb"), "\na\nb");
  EXPECT_EQ(hle::trim_line_end("\r\n"), "");
}
}  // namespace
