// On Linux a name is the system's bytes: narrow forms are the system's own here.
#include <cstdio>
#include <filesystem>

std::filesystem::path resolved(const char* text) { return std::filesystem::path(text); }
std::FILE* statm() { return std::fopen("/proc/self/statm", "r"); }
std::string shown(const std::filesystem::path& p) { return p.string(); }
