// The toolchain that builds the game module ships in "toolchain" beside the executable.
// Here: where that folder is, whether it can build, and its build id (the first word of its
// BUILD_ID file), which ties a built module to the toolchain that built it.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ks::game_module {
// The folder of the running executable.
std::filesystem::path exe_dir();
std::filesystem::path toolchain_dir();

// The four programs the build needs, relative to toolchain_dir(), in the order they are tested:
// the interpreter, compiler and linker of each system, and the translator script; then the
// header folder. Each system's own separators, since the paths reach command lines.
inline constexpr const char* kLinuxToolchainPython = "python/python3";
inline constexpr const char* kLinuxToolchainClang = "llvm/clang";
inline constexpr const char* kLinuxToolchainLinker = "llvm/ld.lld";
inline constexpr const char* kWindowsToolchainPython = "python\\python.exe";
inline constexpr const char* kWindowsToolchainClang = "llvm\\clang.exe";
inline constexpr const char* kWindowsToolchainLinker = "llvm\\lld-link.exe";
inline constexpr const char* kLinuxToolchainTranslator = "recomp/tools/recomp/recomp.py";
inline constexpr const char* kWindowsToolchainTranslator = "recomp\\tools\\recomp\\recomp.py";
#ifdef _WIN32
inline constexpr const char* kToolchainPython = kWindowsToolchainPython;
inline constexpr const char* kToolchainClang = kWindowsToolchainClang;
inline constexpr const char* kToolchainLinker = kWindowsToolchainLinker;
inline constexpr const char* kToolchainTranslator = kWindowsToolchainTranslator;
inline constexpr const char* kToolchainInclude = "recomp\\runtime\\include";
#else
inline constexpr const char* kToolchainPython = kLinuxToolchainPython;
inline constexpr const char* kToolchainClang = kLinuxToolchainClang;
inline constexpr const char* kToolchainLinker = kLinuxToolchainLinker;
inline constexpr const char* kToolchainTranslator = kLinuxToolchainTranslator;
inline constexpr const char* kToolchainInclude = "recomp/runtime/include";
#endif

// True when the interpreter, compiler, linker and translator script all exist.
bool toolchain_available();
// The four pieces toolchain_available() tests, in its order, as the user's README names them:
// "toolchain", then the piece, in the separators of Windows (README.txt) or Linux (README.md).
std::vector<std::string> toolchain_piece_names(bool windows);
// Those of this system that the toolchain folder lacks, in the same form.
std::vector<std::string> missing_toolchain_pieces();
// Why no game module can be had: the load's reason `why`, the toolchain folder and the pieces
// it lacks, and where the README says what to put there.
std::string no_toolchain_message(std::string_view why, const std::string& folder,
                                 const std::vector<std::string>& missing, bool windows);
// The same for this system's toolchain folder.
std::string no_toolchain_message(std::string_view why);
// The first whitespace-delimited word of toolchain/BUILD_ID, read anew at every call; empty
// when the file is missing, unreadable or blank.
std::string toolchain_build_id();
}  // namespace ks::game_module
