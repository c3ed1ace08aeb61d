#include "vulkan/memory_manager.h"

#include "shell/lib_support.h"
#include "vulkan/vulkan_renderer.h"

VkMemoryManager::VkMemoryManager(VulkanRenderer* renderer) : renderer(renderer) {
  vkGetPhysicalDeviceMemoryProperties(renderer->physicalDevice, &memoryProperties);
}

bool VkMemoryManager::FindMemoryType(u32 typeBits, u32 properties, u32& index) const {
  for (u32 i = 0; i < memoryProperties.memoryTypeCount; ++i) {
    if ((typeBits & (1u << i)) && (memoryProperties.memoryTypes[i].propertyFlags & properties) == properties) {
      index = i;
      return true;
    }
  }
  return false;
}

bool VkMemoryManager::CreateBuffer(u64 size, u32 usage, u32 properties, VkBuffer& buffer,
                                   VkDeviceMemory& memory) {
  const VkDevice device = renderer->device;
  buffer = VK_NULL_HANDLE;
  memory = VK_NULL_HANDLE;
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (vkCreateBuffer(device, &info, nullptr, &buffer) != VK_SUCCESS) {
    lib_bridge::log_typed(0, "Failed to create buffer (CreateBuffer)");
    buffer = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements requirements;
  vkGetBufferMemoryRequirements(device, buffer, &requirements);
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  alloc.allocationSize = requirements.size;
  if (!FindMemoryType(requirements.memoryTypeBits, properties, alloc.memoryTypeIndex) ||
      vkAllocateMemory(device, &alloc, nullptr, &memory) != VK_SUCCESS) {
    vkDestroyBuffer(device, buffer, nullptr);
    buffer = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
    return false;
  }
  if (vkBindBufferMemory(device, buffer, memory, 0) != VK_SUCCESS) {
    vkDestroyBuffer(device, buffer, nullptr);
    // The memory is ours alone: leaving it allocated would leak it for the process's life.
    vkFreeMemory(device, memory, nullptr);
    buffer = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
    lib_bridge::log_typed(0, "Failed to bind buffer (CreateBuffer)");
    return false;
  }
  return true;
}

void VkMemoryManager::DeleteBuffer(VkBuffer buffer, VkDeviceMemory memory) {
  if (buffer) vkDestroyBuffer(renderer->device, buffer, nullptr);
  if (memory) vkFreeMemory(renderer->device, memory, nullptr);
}

// Nothing is allocated per command buffer yet: the staging and vertex rings and the index
// allocator release here once they exist.
void VkMemoryManager::ReleaseFinished(u64) {}
