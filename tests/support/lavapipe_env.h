// Sets the process up for Vulkan tests: Mesa's lavapipe as the only driver and the
// validation layer writing what it reports to a file in `dir`. Must run before the first
// Vulkan call of the process.
#pragma once
#include <filesystem>
#include <string>

namespace ks::test {
// report_flags is the layer's list, for example "error" or "error,warn".
void configure_lavapipe_process(const std::filesystem::path& dir, const std::string& report_flags = "error");
// Everything the layer wrote so far; empty when it stayed silent.
std::string lavapipe_validation_log(const std::filesystem::path& dir);
}  // namespace ks::test
