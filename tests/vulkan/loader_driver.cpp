// Opens the Vulkan loader and prints whether that worked.
#include <cstdio>

#include "vulkan/loader.h"

int main() {
  std::printf("%s\n", VulkanLoader_Initialize() ? "true" : "false");
  return 0;
}
