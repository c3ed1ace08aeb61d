// Threads the renderer starts end through the fatal path, never std::terminate.
#pragma once
#include <exception>
#include <string>

#include "host/lib_support.h"

namespace vk_threads {
// `what` names the thread in the line for a throw that is not a std::exception.
template <typename F>
void run_guarded(const char* what, F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    lib_bridge::fatal(e.what());
  } catch (...) {
    lib_bridge::fatal((std::string("Unrecoverable error on a ") + what + " thread").c_str());
  }
}
}  // namespace vk_threads
