// The randomizer's stand-in for the launcher's tests: runs the steps of the file "steps" beside
// it, one a line, in its working folder, and exits 0 after the last. It takes the run's token as
// the randomizer does ("--run-token <token>").
//   say <text>    prints the text and a line end
//   raw <text>    prints the text as it is, \r and \n read as line ends
//   wait <file>   waits until the file exists
// The copy goes where preferences.yaml's outputDir says, as the randomizer's does.
//   module [<seed>]  writes the game module, the spoiler log of the configuration's seed (its
//                 head naming this run, laid out as the randomizer's) and the copy's record naming
//                 the seed and this run (a new file moved over the old one), as a finished run
//                 does; given a seed, the record holds that text as its seed field
//   spoiler <name>  writes "logs/<name> Spoiler Log.txt" of the configuration's seed, its head
//                 naming this run, as a run with other options does before its commit
//   stage         the same, but the record is left staged beside its place with the commit
//                 record open, as a run killed during its commit leaves it
//   finish        moves a staged record into place and closes the commit, as a recovery of a
//                 done commit does
//   undo          removes a staged record and the commit record and moves the old record back
//                 (the same bytes, a new file), as a recovery of an unfinished commit does
//   log <text>    writes the error log naming this run, then the text, as a run does
//   oldlog <text> writes the error log with the text alone, as a randomizer that names no run
//   file <path> <text>  writes the text into the file, as a run does on its way
//   kill          ends itself at once, as a kill does
//   end <n>       ends itself at once with status n, as a kill under Wine does (TerminateProcess)
//   exit <n>      exits with status n
//   run <program> runs the program beside it (the real randomizer) with this run's arguments in
//                 the same folder, its output on this one's, and waits for it
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {
void put(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'r' || text[i + 1] == 'n')) {
      out += text[++i] == 'r' ? '\r' : '\n';
      continue;
    }
    out += text[i];
  }
  return out;
}

void write(const fs::path& p, const std::string& text) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string seed_of_config() {
  std::ifstream config("config.yaml", std::ios::binary);
  std::string seed = "abc";
  for (std::string l; std::getline(config, l);)
    if (l.rfind("seed: ", 0) == 0) seed = l.substr(6);
  return seed;
}

// The copy's folder, as the randomizer reads it: preferences.yaml's "outputDir", a plain or a
// double-quoted scalar.
fs::path output_dir() {
  std::ifstream prefs("preferences.yaml", std::ios::binary);
  for (std::string l; std::getline(prefs, l);) {
    if (l.rfind("outputDir: ", 0) != 0) continue;
    std::string v = l.substr(11);
    const auto utf8 = [](const std::string& t) { return fs::path(std::u8string(t.begin(), t.end())); };
    if (v.size() < 2 || v.front() != '"') return utf8(v);
    std::string out;
    for (size_t i = 1; i + 1 < v.size(); ++i) out += v[i] == '\\' && i + 2 < v.size() ? v[++i] : v[i];
    return utf8(out);
  }
  return "game";
}

// The head as the randomizer writes it: its opening date ends with a line break of its own, so
// an empty line stands before the run's.
void write_spoiler_log(const std::string& token, const std::string& name) {
  write("logs/" + name + " Spoiler Log.txt", "# Starfold HD Randomizer Version cb7b1c9\n"
                                             "# Program opened Mon, Dec 28, 2026, 08:14:10 AM\n\n"
                                             "# Run " + token + "\n# Settings\nPermalink: AAAA\nseed: " +
                                             seed_of_config() + "\n\n");
}

// Runs the program to its end; false when it could not be started.
bool run_program(const fs::path& program, const std::string& token) {
#ifdef _WIN32
  std::wstring line = L"\"" + program.wstring() + L"\" --run-token " + fs::path(token).wstring();
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &info))
    return false;
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
#else
  const pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), program.c_str(), "--run-token", token.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
#endif
}

// The module, the spoiler log and the record of a copy this run made, the record at `record`.
void write_copy(const std::string& token, const fs::path& record, const std::string& record_seed = {}) {
  const std::string seed = seed_of_config();
  const fs::path game = output_dir();
  write(game / "code/ostra.rpx", "x\n");
  write_spoiler_log(token, seed);
  write(game / ".sfhd_copy_record.new", "sfhd_rando copy record 4\nrun " + token + "\nseed " +
                                            (record_seed.empty() ? seed : record_seed) + "\nend\n");
  fs::rename(game / ".sfhd_copy_record.new", game / record);
}
}  // namespace

int main(int argc, char** argv) {
  std::string token;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--run-token") token = argv[i + 1];
#ifdef _WIN32
  // Bytes as the steps give them; text mode would add a CR before every LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::ifstream steps(fs::path(argv[0]).parent_path() / "steps", std::ios::binary);
  if (!steps) {
    std::fprintf(stderr, "rando_stand_in: no steps beside %s\n", argv[0]);
    return 70;
  }
  std::string line;
  while (std::getline(steps, line)) {
    const size_t space = line.find(' ');
    const std::string step = line.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
    if (step == "say") {
      put(arg + "\n");
    } else if (step == "raw") {
      put(unescaped(arg));
    } else if (step == "wait") {
      // The test makes the file once it has seen what came before; its own bound ends a hang.
      while (!fs::exists(arg)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else if (step == "module") {
      write_copy(token, ".sfhd_copy_record", arg);
    } else if (step == "spoiler") {
      write_spoiler_log(token, arg);
    } else if (step == "stage") {
      write(output_dir() / ".sfhd_commit", "moving\n");
      write_copy(token, ".sfhd_copy_record.sfhd_partial");
    } else if (step == "finish") {
      const fs::path game = output_dir();
      fs::rename(game / ".sfhd_copy_record.sfhd_partial", game / ".sfhd_copy_record");
      fs::remove(game / ".sfhd_commit");
    } else if (step == "undo") {
      const fs::path game = output_dir();
      fs::remove(game / ".sfhd_copy_record.sfhd_partial");
      fs::copy_file(game / ".sfhd_copy_record", game / ".sfhd_copy_record.old");
      fs::rename(game / ".sfhd_copy_record.old", game / ".sfhd_copy_record");
      fs::remove(game / ".sfhd_commit");
    } else if (step == "log" || step == "oldlog") {
      write("Error Log.txt", (step == "log" ? "Run " + token + "\n" : std::string()) + unescaped(arg));
    } else if (step == "file") {
      const size_t gap = arg.find(' ');
      write(arg.substr(0, gap), gap == std::string::npos ? "" : unescaped(arg.substr(gap + 1)));
    } else if (step == "end") {
#ifdef _WIN32
      TerminateProcess(GetCurrentProcess(), UINT(std::atoi(arg.c_str())));
#else
      std::_Exit(std::atoi(arg.c_str()));
#endif
    } else if (step == "kill") {
#ifdef _WIN32
      TerminateProcess(GetCurrentProcess(), 9);
#else
      raise(SIGKILL);
#endif
    } else if (step == "run") {
      if (!run_program(fs::path(argv[0]).parent_path() / arg, token)) {
        std::fprintf(stderr, "rando_stand_in: couldn't run %s\n", arg.c_str());
        return 70;
      }
    } else if (step == "exit") {
      return std::atoi(arg.c_str());
    } else if (!step.empty()) {
      std::fprintf(stderr, "rando_stand_in: unknown step %s\n", step.c_str());
      return 70;
    }
  }
  return 0;
}
