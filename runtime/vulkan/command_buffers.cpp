// The ring of 128 command buffers: recording into one at a time, submission with a fence
// and a chaining semaphore, and retirement in submission order by id.
#include <algorithm>

#include "host/lib_support.h"
#include "latte/index_conversion.h"
#include "latte/readback.h"
#include "vulkan/vulkan_renderer.h"

void VulkanRenderer::BeginCommandBufferRecording() {
  currentCommandBuffer = commandBuffers[currentCommandBufferSlot];
  // Vulkan allows this only when no pending submission uses the fence, so the slot must have been
  // retired first; SubmitCommandBuffer waits when it hasn't.
  vkResetFences(device, 1, &commandBufferFences[currentCommandBufferSlot]);
  // Reset explicitly: after lavapipe's implicit reset in vkBeginCommandBuffer what the buffer
  // recorded before stays allocated for thousands of frames, about a kilobyte a frame.
  vkResetCommandBuffer(currentCommandBuffer, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(currentCommandBuffer, &begin);
  // A new command buffer doesn't inherit dynamic state, so the viewport and scissor in force are
  // recorded again.
  vkCmdSetViewport(currentCommandBuffer, 0, 1, &currentViewport);
  vkCmdSetScissor(currentCommandBuffer, 0, 1, &currentScissor);
  ResetBindingCaches();
}

// Bindings recorded into the previous command buffer are gone in the new one.
void VulkanRenderer::ResetBindingCaches() {
  boundVertexBufferOffsets.fill(0xFFFFFFFF);
  renderPassFbo = nullptr;
  dynamicRenderingActive = false;
  boundPipeline = VK_NULL_HANDLE;
  indexBinding.type = 0xFFFFFFFF;
  indexBinding.buffer = VK_NULL_HANDLE;
  indexBinding.offset = 0;
  depthBiasState[0] = depthBiasState[1] = depthBiasState[2] = 0xFFFFFFFF;
  feedbackLoopState = 0xFFFFFFFF;
}

void VulkanRenderer::BeginFirstCommandBuffer() {
  currentCommandBufferSlot = 0;
  // Equal slot numbers mean that nothing submitted is waiting to be retired.
  oldestCommandBufferSlot = 0;
  BeginCommandBufferRecording();
}

// Submits what has been recorded and opens the next slot. A command buffer handle read before the
// call is stale afterwards. Both semaphores are optional.
void VulkanRenderer::SubmitCommandBuffer(VkSemaphore signalSemaphore, VkSemaphore waitSemaphore) {
  // The render pass and the running queries must be closed before recording ends; the queries are
  // taken up again in the next command buffer.
  EndActiveRenderPass();
  EndRunningQuerySegments();
  vkEndCommandBuffer(currentCommandBuffer);

  const u32 slot = currentCommandBufferSlot;
  VkSemaphore signals[2] = {commandBufferSemaphores[slot], signalSemaphore};
  VkSemaphore waits[2];
  VkPipelineStageFlags stages[2] = {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT};
  u32 waitCount = 0;
  // Each submission waits for the semaphore of the slot before it: slot 0 waits for (0 + 128 - 1)
  // % 128 = 127. The very first has no predecessor, and waiting for a semaphore nobody signals
  // would hang the queue.
  if (currentCommandBufferId.load(std::memory_order_relaxed) != 0)
    waits[waitCount++] = commandBufferSemaphores[(slot + kCommandBufferCount - 1) % kCommandBufferCount];
  if (waitSemaphore) waits[waitCount++] = waitSemaphore;

  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &currentCommandBuffer;
  submit.signalSemaphoreCount = signalSemaphore ? 2 : 1;
  submit.pSignalSemaphores = signals;
  submit.waitSemaphoreCount = waitCount;
  submit.pWaitSemaphores = waits;
  submit.pWaitDstStageMask = stages;
  const VkResult r = vkQueueSubmit(graphicsQueue, 1, &submit, commandBufferFences[slot]);
  if (r != VK_SUCCESS) UnrecoverableError(fmt::format("failed to submit command buffer. Error {}", static_cast<int>(r)));
  // Raised only after the submit, so the commands just sent keep the old id and new ones get the
  // next.
  currentCommandBufferId.fetch_add(1, std::memory_order_relaxed);

  // The current slot still names the buffer just submitted, and retirement stops there, so that
  // buffer is retired by a later call at the earliest.
  ProcessFinishedCommandBuffers();
  const u32 next = (slot + 1) % kCommandBufferCount;
  // The ring is full when the next slot is the oldest unretired one. Its command buffer and fence
  // can't be reused until it finishes.
  if (next == oldestCommandBufferSlot) {
    lib_bridge::log_typed(0, "Vulkan: Waiting for available command buffer...");
    WaitForOldestCommandBuffer();
  }
  // The new buffer starts where this one's uniform data ended, so its position is right even if it
  // writes none.
  uniformRingPositions[next] = uniformRingPositions[slot];
  currentCommandBufferSlot = next;
  BeginCommandBufferRecording();
  BeginRunningQuerySegments();
  drawsInCommandBuffer = 0;
  // Undoes any lowering by RequestEarlySubmit, which holds for one command buffer.
  drawSubmitThreshold = 300;
  commandsPending = false;
  readbackPending = false;
}

// Retires finished buffers strictly from the oldest on: a later one that is already done waits for
// those before it.
void VulkanRenderer::ProcessFinishedCommandBuffers() {
  if (oldestCommandBufferSlot == currentCommandBufferSlot) return;
  VkResult status = vkGetFenceStatus(device, commandBufferFences[oldestCommandBufferSlot]);
  if (status == VK_NOT_READY) return;
  while (status == VK_SUCCESS) {
    // The retired buffer's uniform data is no longer read, so the ring is free up to the position
    // where it ended.
    uniformRing.freeOffset = static_cast<u32>(uniformRingPositions[oldestCommandBufferSlot]);
    oldestCommandBufferSlot = (oldestCommandBufferSlot + 1) % kCommandBufferCount;
    // Before the increment the count equals the id of the buffer being retired: with ids 0 to 4
    // finished it is 5, and buffer 5 is the one released here.
    memoryManager->ReleaseFinished(finishedCommandBufferCount.load(std::memory_order_relaxed));
    finishedCommandBufferCount.fetch_add(1, std::memory_order_relaxed);
    LatteIndexConv_InvalidateAll();
    LatteReadback_Update(false);
    if (oldestCommandBufferSlot == currentCommandBufferSlot) break;
    status = vkGetFenceStatus(device, commandBufferFences[oldestCommandBufferSlot]);
  }
  if (status != VK_SUCCESS && status != VK_NOT_READY)
    UnrecoverableError(fmt::format("vkGetFenceStatus returned unexpected error {}", static_cast<int>(status)));
  processDestructionQueue();
}

// Needs at least one submitted, unretired buffer: the fence of a buffer still being recorded would
// never signal and the wait has no time limit.
void VulkanRenderer::WaitForOldestCommandBuffer() {
  const VkResult r =
      vkWaitForFences(device, 1, &commandBufferFences[oldestCommandBufferSlot], VK_TRUE, UINT64_MAX);
  if (r == VK_TIMEOUT) lib_bridge::log_typed(0, "vkWaitForFences: Returned VK_TIMEOUT on infinite fence");
  else if (r != VK_SUCCESS) UnrecoverableError(fmt::format("vkWaitForFences: Returned unhandled error {}", static_cast<int>(r)));
  ProcessFinishedCommandBuffers();
}

void VulkanRenderer::WaitCommandBufferFinished(u64 id) {
  // An open command buffer can't finish, so it is submitted first. An id beyond the current one
  // would keep the loop below from ending.
  if (id == GetCurrentCommandBufferId()) SubmitCommandBuffer();
  while (!HasCommandBufferFinished(id)) WaitForOldestCommandBuffer();
}

// Asks for a submit within ten draws, and never moves one back. After 40 draws the limit falls
// from 300 to 50; a second request at 45 leaves it at 50, not 55.
u32 VulkanRenderer::RequestEarlySubmit() {
  drawSubmitThreshold = std::min(drawsInCommandBuffer + 10, drawSubmitThreshold);
  return drawSubmitThreshold;
}
