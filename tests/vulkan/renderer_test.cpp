// The renderer on lavapipe under Xvfb, with the validation layer watching every call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <tlhelp32.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/guest_memory.h"
#include "latte/active_shaders.h"
#include "latte/gpu_registers.h"
#include "latte_asm/latte_asm.h"
#include "settings/apply_settings.h"
#include "shaders/registry.h"
#include "shaders/shader_cache.h"
#include "shell/gpu_thread.h"
#include "shell/window.h"
#include "support/window_pixels.h"
#include "vulkan/vulkan_env.h"
#include "vulkan/vulkan_renderer.h"

namespace {
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Fixture for a renderer that lives in the global g_renderer. SetUp prepares env, each test then
// builds the renderer itself through make_renderer, and TearDown deletes it and fails the test on
// any validation message collected by then. A test may delete the renderer early, provided it also
// nulls the global.
class Renderer : public ::testing::Test {
 protected:
  void SetUp() override { KS_VULKAN_TEST_SETUP(env); }
  void TearDown() override {
    // A test that expects a validation error resets env itself, and the check below is then
    // skipped. The early return also skips the delete, so such a test has to destroy its renderer
    // first.
    if (!env) return;
    // The renderer goes before the report is read, so that messages raised by its destruction
    // count too. When a test or the GPU thread has already removed it, the pointer is null and the
    // delete does nothing.
    delete g_renderer;
    g_renderer = nullptr;
    EXPECT_EQ(env->validation_errors(), "");
  }
  VulkanRenderer* make_renderer() {
    // g_renderer owns the object; the pointer returned below is only borrowed and dangles once the
    // global is deleted.
    g_renderer = new VulkanRenderer();
    return VulkanRenderer::Current();
  }
  // The ring invariant: the slots from the oldest to the current hold the buffers in flight.
  static void expect_ring_invariant(const VulkanRenderer& r) {
    // Ids start at 0, so the id being recorded equals the number of buffers submitted. With id 300
    // and 298 finished, two are in flight.
    const u64 inFlight = r.GetCurrentCommandBufferId() - r.finishedCommandBufferCount.load();
    // The ring size is added before subtracting so that the difference stays positive once the
    // current slot has wrapped. In a ring of N slots, current 1 and oldest N - 2 give (1 + N - (N
    // - 2)) % N = 3.
    const u32 slots = (r.currentCommandBufferSlot + VulkanRenderer::kCommandBufferCount - r.oldestCommandBufferSlot) %
                      VulkanRenderer::kCommandBufferCount;
    EXPECT_EQ(inFlight, slots);
    // A completely full ring would give a slot distance of 0, the same as an empty one, so the
    // number in flight has to stay bounded.
    EXPECT_LE(inFlight, 127u);
    // A buffer's slot follows from its id alone, which lets an id be mapped to its slot without a
    // lookup.
    EXPECT_EQ(r.GetCurrentCommandBufferId() % VulkanRenderer::kCommandBufferCount, r.currentCommandBufferSlot);
  }
  std::unique_ptr<ks::test::VulkanEnv> env;
};

TEST_F(Renderer, ValidationLayerIsWatching) {
  auto* r = make_renderer();
  // A zero-sized buffer is invalid usage; the layer must report it, or the other tests'
  // silence proves nothing.
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = 0;
  info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  VkBuffer buffer = VK_NULL_HANDLE;
  vkCreateBuffer(r->device, &info, nullptr, &buffer);
  // The driver may return a buffer in spite of the invalid size. It is destroyed here so that it
  // does not add a leaked object to the report.
  if (buffer) vkDestroyBuffer(r->device, buffer, nullptr);
  delete g_renderer;
  g_renderer = nullptr;
  EXPECT_THAT(env->validation_errors(), HasSubstr("VUID-VkBufferCreateInfo-size-00912"));
  // Without an env TearDown returns at once; otherwise the error provoked above would fail this
  // test.
  env.reset();
}

TEST_F(Renderer, ConstructionLogsTheDeviceAndItsFeatures) {
  // The lines checked below are written while the constructor runs, so the capture has to start
  // before it.
  testing::internal::CaptureStderr();
  auto* r = make_renderer();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("] [lib] ------- Init Vulkan graphics backend -------\n"));
  EXPECT_THAT(log, HasSubstr("] [lib] Vulkan instance version: 1."));
  EXPECT_THAT(log, HasSubstr("] [lib] Using GPU: llvmpipe"));
  EXPECT_THAT(log, HasSubstr("] [lib] Driver version: Mesa "));
  EXPECT_THAT(log, HasSubstr("] [lib] Vulkan: present_wait extension: unsupported\n"));
  EXPECT_THAT(log, HasSubstr("] [lib] VulkanLimits: UBAlignment 16 nonCoherentAtomSize 64\n"));
  EXPECT_THAT(log, HasSubstr("] [lib] Vulkan device memory info:\n"));
  EXPECT_THAT(log, HasSubstr("] [lib] Heap 0 - Size "));
  EXPECT_THAT(log, HasSubstr("] [lib] Memory 0 - HeapIndex 0 Flags 0x0000000f\n"));
  EXPECT_THAT(log, HasSubstr("] [lib] VK_FORMAT_R4G4_UNORM_PACK8 not supported\n"));
  // These two compare positions only. A missing "Using GPU" would yield npos, the largest value,
  // and still pass the first comparison; the substring checks above cover that case.
  EXPECT_LT(log.find("Init Vulkan graphics backend"), log.find("Using GPU"));
  EXPECT_LT(log.find("Using GPU"), log.find("Vulkan device memory info"));

  EXPECT_EQ(r->apiType, 1);
  EXPECT_THAT(r->deviceName, StartsWith("llvmpipe"));
  EXPECT_EQ(r->vendor, 0);  // Mesa's own vendor id and not one of the Mesa hardware drivers
  EXPECT_TRUE(r->features.driverProperties);
  EXPECT_FALSE(r->features.oldNvidiaDriver);
  EXPECT_FALSE(r->features.dynamicRendering);
  EXPECT_TRUE(r->features.debugUtils);
  EXPECT_EQ(r->features.uniformBufferAlignment, 16u);
  EXPECT_EQ(r->features.nonCoherentAtomSize, 64u);
  // 63 is one less than 64, the larger of the two alignments above, so an offset rounded with it
  // satisfies both: (70 + 63) & ~63 = 128, a multiple of 16 and of 64.
  EXPECT_EQ(r->features.uniformAlignmentMask, 63u);
  EXPECT_FALSE(r->formatSupport[1]);  // R4G4, as logged
  EXPECT_NE(r->graphicsQueue, VK_NULL_HANDLE);
  EXPECT_NE(r->presentQueue, VK_NULL_HANDLE);
  EXPECT_TRUE(r->uniformRing.coherent);
  EXPECT_NE(r->uniformRing.mapped, nullptr);
  EXPECT_NE(r->readbackBuffer.mapped, nullptr);
  EXPECT_NE(r->queryResultBuffer.mapped, nullptr);
  // Every query index starts out free, in ascending order from 0 to 1023. The size is asserted
  // because front() and back() on an empty container are undefined.
  ASSERT_EQ(r->queryResultBuffer.freeIndices.size(), 1024u);
  EXPECT_EQ(r->queryResultBuffer.freeIndices.front(), 0);
  EXPECT_EQ(r->queryResultBuffer.freeIndices.back(), 1023);
  EXPECT_NE(r->streamoutRingBuffer.buffer, VK_NULL_HANDLE);
  EXPECT_TRUE(r->StreamOutUsesStorageBuffer());
  EXPECT_FALSE(r->HasPadWindow());
  // The first draw sequence submits at once.
  EXPECT_EQ(r->drawSubmitThreshold, 0u);
  int used = 0, budget = 0;
  // On failure both outputs are overwritten with -1; they start at 0 so that the write is visible.
  EXPECT_FALSE(r->QueryVideoMemory(used, budget));
  EXPECT_EQ(used, -1);
  EXPECT_EQ(budget, -1);
}

TEST_F(Renderer, TheMainWindowGetsItsSwapchain) {
  auto* r = make_renderer();
  testing::internal::CaptureStderr();
  r->CreateSwapchainFor(1280, 720, true);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("] [lib] vulkan presentation mode: 2\n"));  // FIFO, the default
  // Fatal on failure, because the swapchain pointer fetched below is dereferenced. The flag
  // selects the main window, and the other window has no swapchain yet.
  ASSERT_TRUE(r->IsSwapchainValid(true));
  EXPECT_FALSE(r->IsSwapchainValid(false));
  const auto* s = r->GetSwapchain(true);
  EXPECT_EQ(s->extent.width, 1280u);
  EXPECT_EQ(s->extent.height, 720u);
  EXPECT_EQ(s->surfaceFormat.format, VK_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(s->presentWaitLimit, 1u);
  EXPECT_GE(s->images.size(), 2u);
  EXPECT_EQ(s->imageViews.size(), s->images.size());
  EXPECT_EQ(s->framebuffers.size(), s->images.size());
  EXPECT_EQ(s->presentSemaphores.size(), s->images.size());
  EXPECT_EQ(s->acquireSemaphores.size(), s->images.size());
  // All ones means that no image is acquired; 0 could not serve, being a valid image index.
  EXPECT_EQ(s->imageIndex, 0xFFFFFFFFu);
  EXPECT_EQ(s->presentId, 1u);
}

TEST_F(Renderer, AcquisitionHandsOutItsSemaphoreOnceAndAdvances) {
  auto* r = make_renderer();
  r->CreateSwapchainFor(1280, 720, true);
  r->Initialize();
  auto* s = r->GetSwapchain(true);
  const u32 count = static_cast<u32>(s->images.size());
  // The second round starts from a rebuilt swapchain and has to see the same initial state as the
  // first, acquireIndex 0 included.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(s->acquireIndex, 0u);
    ASSERT_TRUE(s->AcquireImage());
    EXPECT_LT(s->imageIndex, count);
    // The index wraps at the number of images: with three images it is 1 after one acquisition,
    // with a single image it would be 0 again.
    EXPECT_EQ(s->acquireIndex, 1u % count);
    EXPECT_EQ(s->pendingAcquireFence, s->acquireFence);
    const VkSemaphore acquired = s->TakeAcquireSemaphore();
    EXPECT_EQ(acquired, s->acquireSemaphores[0]);
    // Taking the semaphore clears it, so a second submission cannot wait on a signal that the
    // first already consumes.
    EXPECT_EQ(s->TakeAcquireSemaphore(), VK_NULL_HANDLE);
    // Hand the image back without presenting: a submission waits on the acquisition and the
    // rebuilt swapchain starts its semaphores over.
    r->SubmitCommandBuffer(VK_NULL_HANDLE, acquired);
    // The acquisition has to be complete before the swapchain is rebuilt. The wait also clears the
    // pending fence.
    s->WaitAcquireFence();
    EXPECT_EQ(s->pendingAcquireFence, VK_NULL_HANDLE);
    r->RecreateSwapchain(true, false);
    // s is still used after the rebuild: the swapchain object stays and only its contents are
    // replaced.
    EXPECT_EQ(s->imageIndex, 0xFFFFFFFFu);
  }
  // Tests that call Initialize themselves also call Shutdown before the renderer is deleted.
  r->Shutdown();
}

TEST_F(Renderer, ResizingTheWindowRecreatesTheSwapchainAtTheNextCheck) {
  auto* r = make_renderer();
  r->CreateSwapchainFor(1280, 720, true);
  r->Initialize();
  // The window size is unchanged at this point, so the next check has to pick up the new present
  // mode on its own.
  ks::video::present_mode.store(1);
  ASSERT_TRUE(r->CheckSwapchain(true));
  auto* s = r->GetSwapchain(true);
  EXPECT_EQ(s->presentModeSetting, 1u);
  EXPECT_EQ(s->extent.width, 1280u);

  ks::test::resize_main_window(640, 480);
  // Nothing happens at the resize itself.
  EXPECT_EQ(s->extent.width, 1280u);
  const VkSwapchainKHR before = s->swapchain;
  // The check compares the window with the swapchain and rebuilds on a mismatch, so the new size
  // appears only after this call.
  ASSERT_TRUE(r->CheckSwapchain(true));
  // The rebuild happens in place, so pointers obtained from GetSwapchain earlier stay usable.
  EXPECT_EQ(r->GetSwapchain(true), s);
  EXPECT_EQ(s->desiredExtent.width, 640u);
  EXPECT_EQ(s->desiredExtent.height, 480u);
  EXPECT_EQ(s->extent.width, 640u);
  EXPECT_EQ(s->extent.height, 480u);
  EXPECT_TRUE(r->IsSwapchainValid(true));
  EXPECT_FALSE(s->needsRecreate);
  (void)before;

  // A size that matches leaves the swapchain alone; a request does not.
  const VkSwapchainKHR unchanged = s->swapchain;
  ASSERT_TRUE(r->CheckSwapchain(true));
  EXPECT_EQ(s->swapchain, unchanged);
  s->needsRecreate = true;
  ASSERT_TRUE(r->CheckSwapchain(true));
  // The rebuild clears the request; if the flag stayed set, every later check would rebuild again.
  EXPECT_FALSE(s->needsRecreate);
  ASSERT_TRUE(s->AcquireImage());
  // An empty submission consumes the acquire semaphore's signal, so that no acquisition is left
  // without a waiter at Shutdown.
  r->SubmitCommandBuffer(VK_NULL_HANDLE, s->TakeAcquireSemaphore());
  r->Shutdown();
}

TEST_F(Renderer, SubmissionsKeepTheRingInvariant) {
  auto* r = make_renderer();
  r->Initialize();
  EXPECT_EQ(r->GetCurrentCommandBufferId(), 0u);
  EXPECT_EQ(r->finishedCommandBufferCount.load(), 0u);
  expect_ring_invariant(*r);
  // 300 submissions are well beyond the 127 that may be in flight, so the renderer has to retire
  // finished buffers and reuse their slots along the way.
  for (int i = 0; i < 300; ++i) {
    r->SubmitCommandBuffer();
    expect_ring_invariant(*r);
    // The threshold is 0 after construction and goes to 300 with the first submission, where it
    // stays.
    EXPECT_EQ(r->drawSubmitThreshold, 300u);
  }
  // Buffers 0 to 299 have been submitted, and 300 is the one being recorded.
  EXPECT_EQ(r->GetCurrentCommandBufferId(), 300u);
  // Waiting for the buffer being recorded submits it, even empty.
  r->WaitCommandBufferFinished(300);
  EXPECT_EQ(r->GetCurrentCommandBufferId(), 301u);
  EXPECT_TRUE(r->HasCommandBufferFinished(300));
  // 301 is the buffer begun by that submission, so it cannot have finished.
  EXPECT_FALSE(r->HasCommandBufferFinished(301));
  expect_ring_invariant(*r);
  r->Shutdown();
}

TEST_F(Renderer, FlushSubmitsOnlyWorkSomebodyWaitsFor) {
  auto* r = make_renderer();
  r->Initialize();
  r->SubmitCommandBuffer();
  // No draws are counted and nobody has asked for a submission, so the id stays at 1. An idle
  // command processor changes nothing either.
  r->Flush(false);
  EXPECT_EQ(r->GetCurrentCommandBufferId(), 1u);
  r->OnCommandProcessorIdle();
  EXPECT_EQ(r->GetCurrentCommandBufferId(), 1u);
  // The request makes the next idle call submit, which moves the id from 1 to 2 and leaves nothing
  // pending.
  r->RequestSubmitOnIdle();
  r->OnCommandProcessorIdle();
  EXPECT_EQ(r->GetCurrentCommandBufferId(), 2u);
  EXPECT_FALSE(r->commandsPending);
  // The counter is set by hand in place of real draws. With 5 draws counted, the early submission
  // limit comes back as 15.
  r->drawsInCommandBuffer = 5;
  EXPECT_EQ(r->RequestEarlySubmit(), 15u);
  // Unlike the first Flush(false), this one submits: the id goes from 2 to 3 and the draw count
  // starts over.
  r->Flush(false);
  EXPECT_EQ(r->GetCurrentCommandBufferId(), 3u);
  EXPECT_EQ(r->drawsInCommandBuffer, 0u);
  // Waiting also covers what was submitted before.
  r->Flush(true);
  // The finished count equals the id being recorded only when no buffer is in flight.
  EXPECT_EQ(r->finishedCommandBufferCount.load(), r->GetCurrentCommandBufferId());
  r->Shutdown();
}

TEST_F(Renderer, ViewportFlipsYAndScratchBufferKeepsItsStorage) {
  auto* r = make_renderer();
  r->Initialize();
  // The flip moves the origin to the bottom edge and negates the height: y becomes 20 + 480 = 500
  // and the height -480. Vulkan then maps the image upside down relative to its own downward y
  // axis.
  r->SetViewport(10, 20, 640, 480, 0, 1);
  EXPECT_EQ(r->currentViewport.x, 10.0f);
  EXPECT_EQ(r->currentViewport.y, 500.0f);
  EXPECT_EQ(r->currentViewport.width, 640.0f);
  EXPECT_EQ(r->currentViewport.height, -480.0f);
  EXPECT_EQ(r->currentViewport.maxDepth, 1.0f);
  r->SetScissor(1, 2, 3, 4);
  EXPECT_EQ(r->currentScissor.extent.height, 4u);

  u8* big = r->GetScratchBuffer(200);
  big[199] = 7;
  // A smaller request gets the same storage and leaves the size at 200, so the buffer does not
  // shrink between uses.
  EXPECT_EQ(r->GetScratchBuffer(100), big);
  EXPECT_EQ(r->memoryManager->scratchBuffer.size(), 200u);
  // Releasing drops the size to 0 but keeps the allocation, which is why the next request for 50
  // bytes returns the same address.
  r->ReleaseScratchBuffer();
  EXPECT_EQ(r->memoryManager->scratchBuffer.size(), 0u);
  EXPECT_EQ(r->GetScratchBuffer(50), big);
  EXPECT_EQ(r->memoryManager->scratchBuffer.size(), 50u);
  r->Shutdown();
}

TEST_F(Renderer, BuffersComeFromTheFirstMatchingMemoryType) {
  auto* r = make_renderer();
  auto& mm = *r->memoryManager;
  // 99 is no expected result, so the check for 0 proves that the function wrote the index.
  u32 index = 99;
  EXPECT_TRUE(mm.FindMemoryType(~0u, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, index));
  EXPECT_EQ(index, 0u);
  // An empty type mask admits no memory type, even though required flags of 0 would match any of
  // them.
  EXPECT_FALSE(mm.FindMemoryType(0, 0, index));
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  testing::internal::CaptureStderr();
  // No memory type of the CPU device is lazily allocated: nothing is made and nothing logged.
  EXPECT_FALSE(mm.CreateBuffer(256, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT,
                               buffer, memory));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Both handles stay null on failure, so the caller has nothing to clean up.
  EXPECT_EQ(buffer, VK_NULL_HANDLE);
  EXPECT_EQ(memory, VK_NULL_HANDLE);
  ASSERT_TRUE(mm.CreateBuffer(256, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, buffer,
                              memory));
  mm.DeleteBuffer(buffer, memory);
}

TEST_F(Renderer, TeardownLeavesNothingAlive) {
  auto* r = make_renderer();
  r->CreateSwapchainFor(1280, 720, true);
  r->Initialize();
  r->SetViewport(0, 0, 1280, 720, 0, 1);
  // Some of these buffers may still be executing when Shutdown begins, so it has to cope with work
  // in flight.
  for (int i = 0; i < 5; ++i) r->SubmitCommandBuffer();
  auto* s = r->GetSwapchain(true);
  ASSERT_TRUE(s->AcquireImage());
  r->SubmitCommandBuffer(VK_NULL_HANDLE, s->TakeAcquireSemaphore());
  r->Shutdown();
  // r can still be read here: Shutdown releases what the renderer holds, while the object itself
  // lives until the delete below.
  EXPECT_EQ(r->imguiContexts[0], nullptr);
  delete g_renderer;
  g_renderer = nullptr;
  // TearDown reads the layer's report, which includes objects left alive at vkDestroyDevice.
}

// The names of the process's threads, as the system keeps them.
std::vector<std::string> thread_names() {
  std::vector<std::string> names;
#ifdef _WIN32
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // GetThreadDescription is looked up at run time because older Windows versions do not export it;
  // without it the result is an empty list.
  const auto get = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (!get || snapshot == INVALID_HANDLE_VALUE) return names;
  // Thread32First fails unless the structure's size field is filled in beforehand.
  THREADENTRY32 entry{sizeof(entry)};
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    // The thread snapshot covers the whole system whatever process id is passed, so other
    // processes' threads are filtered out here.
    if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
    HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    PWSTR text = nullptr;
    // A thread may have ended since the snapshot, in which case it cannot be opened and is left
    // out.
    if (thread && SUCCEEDED(get(thread, &text)) && text) {
      std::string name;
      // Each UTF-16 unit is cut to one char, which preserves ASCII names such as the one the test
      // looks for.
      for (PWSTR c = text; *c; ++c) name.push_back(char(*c));
      names.push_back(name);
      // The system allocates the description and the caller has to release it with LocalFree.
      LocalFree(text);
    }
    if (thread) CloseHandle(thread);
  }
  CloseHandle(snapshot);
#else
  // Linux lists one directory per thread here. Its comm file keeps at most 15 characters of the
  // name, enough for the 11 of "LatteThread".
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
#endif
  return names;
}

// What the GPU thread's renderer held when the shader cache's load began, read on that thread:
// the test's own thread may read it only once the GPU thread has ended, and by then the
// renderer is gone.
struct StartedRenderer {
  // Holds the backend's own function while note stands in for it. The hook is a plain function
  // pointer that cannot carry state, hence the static members.
  static inline void (*open)(u64) = nullptr;
  static inline bool seen = false;
  static inline VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
  static inline VkViewport viewport{};
  static void note(u64 title) {
    auto* r = VulkanRenderer::Current();
    seen = true;
    commandBuffer = r->GetCurrentCommandBuffer();
    viewport = r->currentViewport;
    // Passing the call on lets the cache load proceed as it would without the hook.
    if (open) open(title);
  }
};

TEST_F(Renderer, TheGpuThreadInitialisesTheRendererAndStopsCleanly) {
  make_renderer();
  auto* r = VulkanRenderer::Current();
  r->CreateSwapchainFor(1280, 720, true);
  ShaderCacheBackend& backend = LatteShaderCache_Backend();
  StartedRenderer::open = backend.openSpirvCache;
  // Installed before the thread starts, or the load could begin without being observed.
  backend.openSpirvCache = StartedRenderer::note;
  LatteThread_Start();
  EXPECT_TRUE(LatteThread_Started.load());
  EXPECT_FALSE(LatteThread_IsStopRequested());
  const std::vector<std::string> names = thread_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "LatteThread"), names.end());
  // The GPU thread draws its boot screen meanwhile; its notes are read after its end.
  LatteThread_Stop();
  // The backend table is shared, so its own function goes back in, and only after the GPU thread
  // has ended and can no longer call the hook.
  backend.openSpirvCache = StartedRenderer::open;
  EXPECT_TRUE(LatteThread_IsStopRequested());
  // The GPU thread has destroyed the renderer, so r dangles from here on and TearDown finds
  // nothing to delete.
  EXPECT_EQ(g_renderer, nullptr);
  // Initialize began the first command buffer and the viewport covers the window.
  ASSERT_TRUE(StartedRenderer::seen);
  EXPECT_NE(StartedRenderer::commandBuffer, VK_NULL_HANDLE);
  EXPECT_EQ(StartedRenderer::viewport.width, 1280.0f);
  // The flipped viewport starts at the bottom edge: 0 + 720.
  EXPECT_EQ(StartedRenderer::viewport.y, 720.0f);
}
// A program into guest memory at `address`, its address and size registers set.
void place(u32 addressRegister, u32 address, latte_asm::Program& p) {
  std::vector<u32> words = p.words();
  // The size register counts pairs of words, so an odd program gets a zero word: 5 words become 6
  // and the register reads 3.
  if (words.size() & 1) words.push_back(0);
  // Guest memory has to be reserved before this call, as both tests that use it do.
  std::memcpy(ks::mem::host_ptr(address), words.data(), 4 * words.size());
  // The register holds the address in units of 256 bytes, so 0x20200000 becomes 0x202000. An
  // address that is not a multiple of 256 would lose its low bits.
  g_latte_registers.registers[addressRegister] = address / 256;
  g_latte_registers.registers[addressRegister + 1] = static_cast<u32>(words.size() / 2);
}

// Until the draw path compiles GLSL the renderer makes no shader, so a sequence's shaders all
// carry the error and its draws are skipped.
TEST_F(Renderer, ADrawSequenceGetsBackEndShadersFromTheTranslation) {
  auto* r = make_renderer();
  RendererShader* plain = r->CreateShader(0, 1, 2, "#version 450\nvoid main(){}", true, false);
  ASSERT_NE(plain, nullptr);
  plain->WaitUntilReady();
  delete plain;
  namespace la = latte_asm;
  ks::mem::reserve_guest_memory();
  // The registers are global and may hold another test's values, so they are cleared and given
  // their initial state before the programs are placed.
  LatteGpuRegisters_Clear();
  LatteGpuRegisters_SetInitialValues();
  la::Program vs, ps;
  vs.add(la::cf_export(la::EXPORT_DONE, 1, 60, 1, {0, 1, 2, 3}, 0, true));
  ps.add(la::cf_export(la::EXPORT_DONE, 0, 0, 1, {0, 1, 2, 3}, 0, true));
  place(0xA216, 0x20200000, vs);
  place(0xA210, 0x20210000, ps);
  testing::internal::CaptureStderr();
  r->BeginDrawSequence();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, Not(HasSubstr("Skipping drawcalls due to shader error")));
  // Without render targets the sequence is still skipped, for that reason alone.
  EXPECT_TRUE(r->skipDrawSequence);
  ASSERT_NE(LatteShader_GetActivePixelShader(), nullptr);
  EXPECT_EQ(LatteShader_GetActivePixelShader()->hasError, 0);
  ASSERT_NE(LatteShader_GetActivePixelShader()->rendererShader, nullptr);
  LatteShader_GetActivePixelShader()->rendererShader->WaitUntilReady();
  // The active shaders are global and hold back-end shaders made by this renderer, so they are
  // unloaded before TearDown deletes it.
  LatteShader_UnloadAll();
  LatteShader_SetShaderErrorFlag(0);
}

size_t occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  // The search resumes one character after each match, so overlapping matches count as well: "aa"
  // occurs twice in "aaa".
  for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) n++;
  return n;
}

// A refused program says so once, and the next refused program's line counts the draws
// skipped in between.
TEST_F(Renderer, ASkipForAShaderErrorIsLoggedOncePerProgram) {
  auto* r = make_renderer();
  namespace la = latte_asm;
  ks::mem::reserve_guest_memory();
  LatteGpuRegisters_Clear();
  LatteGpuRegisters_SetInitialValues();
  // Vertex programs with an instruction the translator does not support (CEIL, MAX4).
  auto refused = [](u32 opcode) {
    la::Program p;
    p.alu(la::ALU, {{{la::op2(opcode, {1, 0}, la::gpr(1, 0), la::gpr(1, 1))}, {}}});
    p.add(la::cf_export(la::EXPORT_DONE, 1, 60, 1, {0, 1, 2, 3}, 0, true));
    return p;
  };
  la::Program ps, first = refused(0x12), second = refused(0x53);
  ps.add(la::cf_export(la::EXPORT_DONE, 0, 0, 1, {0, 1, 2, 3}, 0, true));
  place(0xA210, 0x20210000, ps);
  place(0xA216, 0x20220000, first);
  testing::internal::CaptureStderr();
  // The first sequence writes the log line and the other four are only counted, which gives the 4
  // expected once the second program is refused.
  for (int k = 0; k < 5; k++) {
    r->BeginDrawSequence();
    EXPECT_TRUE(r->skipDrawSequence);
  }
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(log, "Skipping drawcalls due to shader error (shader "), 1u) << log;
  EXPECT_EQ(occurrences(log, "is refused: the unsupported ALU instruction CEIL (OP2 0x12) in the ALU clause at CF slot 0, "
                                    "group 0, slot x"),
            1u)
      << log;
  // Only the vertex program changes; the pixel program placed above remains in use.
  place(0xA216, 0x20230000, second);
  testing::internal::CaptureStderr();
  r->BeginDrawSequence();
  log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("draw sequences skipped since the last such line"));
  EXPECT_THAT(log, HasSubstr("; 4 draw sequences skipped since the last such line)")) << log;
  EXPECT_THAT(log, HasSubstr("MAX4 (OP2 0x53)"));
  LatteShader_UnloadAll();
  LatteShader_SetShaderErrorFlag(0);
}
}  // namespace
