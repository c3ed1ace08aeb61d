// The driver's own pipeline cache file: loaded at start-up, saved by one background thread
// fifteen seconds after a burst of new pipelines, replaced whole so a save cut short leaves
// the previous file.
#include <charconv>
#include <system_error>

#include "host/game_identity.h"
#include "host/lib_support.h"
#include "platform/file_replace.h"
#include "platform/system_error.h"
#include "platform/thread_name.h"
#include "platform/whole_file.h"
#include "vulkan/vulkan_renderer.h"

// Keeps the driver's compiled pipelines from one run to the next. Loading creates the Vulkan cache
// object from the title's file and starts the saver thread, giving it the cache's present size.
// Save requests raise a count that wakes the thread, which waits, reads the cache under
// pipelineCacheLock and writes it out if its size has changed. The thread uses the device and the
// cache object, so it must be stopped before either is destroyed.
std::filesystem::path VulkanRenderer::DriverPipelineCacheFolder() {
  return lib_bridge::cache_dir() / "shaderCache/driver/vk";
}

// The title id is read as hexadecimal and padded to 16 digits, so "1a2b" gives
// 0000000000001a2b.bin. An id that can't be parsed leaves title at 0.
std::filesystem::path VulkanRenderer::DriverPipelineCacheFile() {
  const std::string& id = ks::game_identity().usa_title_id;
  u64 title = 0;
  std::from_chars(id.data(), id.data() + id.size(), title, 16);
  return DriverPipelineCacheFolder() / fmt::format("{:016x}.bin", title);
}

void VulkanRenderer::LoadDriverPipelineCache() {
  std::vector<u8> data;
  std::error_code ec;
  if (std::filesystem::is_directory(DriverPipelineCacheFolder(), ec)) {
    // Whole or not at all: the driver is never handed a file cut short by a read error.
    const int error = ks::platform::read_whole_file(DriverPipelineCacheFile(), data);
    // A missing file is normal on a first run and isn't logged; data stays empty and the cache
    // starts empty.
    if (error != 0 && !ks::platform::is_missing_file(error))
      lib_bridge::log_formatted(0, "can't read the Vulkan pipeline cache: {}", ks::platform::read_error_text(error));
  }
  const PFN_vkCreatePipelineCache create = createPipelineCacheHook ? createPipelineCacheHook : vkCreatePipelineCache;
  VkPipelineCacheCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
  info.initialDataSize = data.size();
  info.pInitialData = data.data();
  VkResult r = create(device, &info, nullptr, &pipelineCache);
  if (r != VK_SUCCESS) {
    lib_bridge::log_formatted(0, "Failed to open Vulkan pipeline cache: {}", static_cast<int>(r));
    // The driver may refuse the stored data, so a second try goes without it. That costs only the
    // saved pipelines; a second failure is fatal.
    info.initialDataSize = 0;
    info.pInitialData = nullptr;
    r = create(device, &info, nullptr, &pipelineCache);
    if (r != VK_SUCCESS) {
      pipelineCache = VK_NULL_HANDLE;
      UnrecoverableError(fmt::format("Failed to create new Vulkan pipeline cache: {}", static_cast<int>(r)));
    }
  }
  // With a null data pointer the call returns just the size. It becomes the saver's starting
  // point, so a cache that hasn't grown since loading isn't written again.
  size_t size = 0;
  (pipelineCacheDataHook ? pipelineCacheDataHook : vkGetPipelineCacheData)(device, pipelineCache, &size, nullptr);
  pipelineCacheSaverStop = false;
  pipelineCacheSaver = std::thread([this, size] { DriverPipelineCacheSaver(size); });
}

void VulkanRenderer::RequestDriverPipelineCacheSave() {
  auto& s = pipelineCacheSaveSemaphore;
  {
    std::lock_guard lock(s.mutex);
    // Raised under the mutex so that the saver can't miss it between testing the count and going
    // to sleep.
    ++s.count;
  }
  s.wake.notify_one();
}

void VulkanRenderer::StopDriverPipelineCacheSaver() {
  // The flag must be set before the wake-up, or the saver could wake, see no stop and begin its
  // long wait. Stopping doesn't force a last save.
  pipelineCacheSaverStop = true;
  RequestDriverPipelineCacheSave();
  if (pipelineCacheSaver.joinable()) pipelineCacheSaver.join();
}

void VulkanRenderer::DriverPipelineCacheSaver(u64 lastSavedSize) {
  ks::platform::set_current_thread_name("vkDriverPlCache");
  const std::filesystem::path folder = DriverPipelineCacheFolder();
  std::error_code ec;
  // create_directories also returns false when the folder already exists, so only a set error code
  // ends the thread.
  if (!std::filesystem::is_directory(folder, ec) && !std::filesystem::create_directories(folder, ec) && ec) {
    lib_bridge::log_formatted(0, "can't create vulkan pipeline cache directory \"{}\": {}",
                              lib_bridge::to_utf8_slashes(folder), ks::platform::system_error_message(ec.value()));
    return;
  }
  const std::filesystem::path file = DriverPipelineCacheFile();
  std::filesystem::path temp = file;
  temp += ".tmp";
  const PFN_vkGetPipelineCacheData getData = pipelineCacheDataHook ? pipelineCacheDataHook : vkGetPipelineCacheData;
  auto& s = pipelineCacheSaveSemaphore;
  // Run while pipelineCacheLock is held. Five requests made during the wait are thus met by one
  // read and one save.
  const auto reset_count = [&] {
    std::lock_guard lock(s.mutex);
    s.count = 0;
  };
  for (;;) {
    if (pipelineCacheSaverStop) return;
    {
      std::unique_lock lock(s.mutex);
      s.wake.wait(lock, [&] { return s.count > 0; });
      --s.count;
    }
    if (pipelineCacheSaverStop) return;
    // The wait is cut into 60 steps so that a stop is noticed after one step at most.
    for (int i = 0; i < 60; ++i) {
      if (pipelineCacheSaverStop) return;
      std::this_thread::sleep_for(pipelineCacheSaveStep);
    }
    while (!pipelineCacheLock.try_lock()) std::this_thread::sleep_for(pipelineCacheSaveStep);
    size_t size = 0;
    VkResult r = getData(device, pipelineCache, &size, nullptr);
    // Size alone decides whether the cache counts as changed.
    if (r != VK_SUCCESS || size == 0 || size == lastSavedSize) {
      reset_count();
      pipelineCacheLock.unlock();
      pipelineCacheSaverCycles.fetch_add(1);
      continue;
    }
    std::vector<u8> data(size);
    r = getData(device, pipelineCache, &size, data.data());
    reset_count();
    pipelineCacheLock.unlock();
    if (r != VK_SUCCESS) {
      lib_bridge::log_formatted(0, "can't retrieve pipeline cache data: 0x{:x}", static_cast<u32>(r));
      pipelineCacheSaverCycles.fetch_add(1);
      continue;
    }
    // The second call may return fewer bytes than the first announced; the surplus is trimmed.
    data.resize(size);
    // The old file is replaced only after the temporary one is fully written. On failure
    // lastSavedSize keeps its value, so the next request tries again.
    if (ks::platform::write_file_synced(temp, data) != 0 || ks::platform::replace_file(temp, file) != 0) {
      std::filesystem::remove(temp, ec);
      lib_bridge::log_typed(0, "can't write pipeline cache to disk");
      pipelineCacheSaverCycles.fetch_add(1);
      continue;
    }
    lastSavedSize = size;
    pipelineCacheSaves.fetch_add(1);
    lib_bridge::log_typed(0, "pipeline cache saved");
    pipelineCacheSaverCycles.fetch_add(1);
  }
}
