// The renderer's owner of device memory that is not tied to one object: memory-type search,
// buffers with their own memory, and the scratch buffer the texture loader decodes into.
#pragma once
#include <vector>

#include "base/types.h"
#include "vulkan/loader.h"

class VulkanRenderer;

class VkMemoryManager {
 public:
  explicit VkMemoryManager(VulkanRenderer* renderer);

  // The first memory type, in the device's order, allowed by typeBits with every flag of
  // properties.
  bool FindMemoryType(u32 typeBits, u32 properties, u32& index) const;
  // An exclusive buffer bound to memory of its own; false (nothing kept) on failure.
  bool CreateBuffer(u64 size, u32 usage, u32 properties, VkBuffer& buffer, VkDeviceMemory& memory);
  void DeleteBuffer(VkBuffer buffer, VkDeviceMemory memory);
  // Called once per finished command buffer, in number order.
  void ReleaseFinished(u64 commandBufferNumber);

  std::vector<u8> scratchBuffer;

 private:
  VulkanRenderer* renderer;
  VkPhysicalDeviceMemoryProperties memoryProperties{};
};
