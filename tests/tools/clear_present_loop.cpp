// The anchor of the sample benchmark: the least a Vulkan program does per frame in an SDL2
// window in the given present mode. Without a filter, a clear of a 640 x 480 swap image and a
// present; with one, the blit the sample's frames end with: a 640 x 480 image drawn over a
// 1280 x 720 window by two triangles sampling it (linear or nearest), then a present.
//   clear_present_loop [frames] [immediate|fifo] [linear|nearest]
// prints "clear and present: <frames> frames, <rate> fps" or "blit and present: ...".
#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>
#include <vulkan/vulkan.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

#include "blit_frag.h"
#include "blit_vert.h"

namespace {
// Ends the process at once with status 1 and destroys no Vulkan or SDL object on the way out.
// Being noreturn, it lets memory_type end in a call to it without a return value.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "clear_present_loop: %s\n", what);
  std::exit(1);
}
// Accepts VK_SUCCESS and nothing else. Positive status codes end the run too: a VK_SUBOPTIMAL_KHR
// from the acquire or the present in main's loop stops the program instead of being timed.
void check(VkResult r, const char* what) {
  if (r != VK_SUCCESS) fail(what);
}

// The objects of the blit: the source image and its sampler, the render pass over the swap
// images, and the pipeline drawing the copy filter.
struct BlitObjects {
  // A linear image bound at offset 0 of memory. The two are separate objects, and destroy_blit
  // destroys the image before it frees what backs it.
  VkImage source = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView sourceView = VK_NULL_HANDLE;
  VkSampler sampler = VK_NULL_HANDLE;
  VkRenderPass pass = VK_NULL_HANDLE;
  // One view per swap image, in the order of the vector given to make_blit. framebuffers runs
  // parallel to it, so the index from vkAcquireNextImageKHR picks the right entry directly.
  std::vector<VkImageView> views;
  std::vector<VkFramebuffer> framebuffers;
  VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
  VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
  // Allocated from descriptorPool and released with it, which is why destroy_blit has no call for
  // the set itself.
  VkDescriptorSet set = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkShaderModule vertex = VK_NULL_HANDLE, fragment = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
};

// Returns the lowest memory type index that the resource allows and that has all of the wanted
// flags. Bit i of bits stands for type i: with bits = 6 (binary 110) type 0 is passed over
// whatever its properties, and types 1 and 2 are tested in turn. Extra properties on a type do not
// rule it out. No match ends the program.
uint32_t memory_type(VkPhysicalDevice gpu, uint32_t bits, VkMemoryPropertyFlags flags) {
  VkPhysicalDeviceMemoryProperties props;
  vkGetPhysicalDeviceMemoryProperties(gpu, &props);
  for (uint32_t i = 0; i < props.memoryTypeCount; ++i)
    if ((bits & (1u << i)) && (props.memoryTypes[i].propertyFlags & flags) == flags) return i;
  fail("no memory type");
}

// The size is in bytes although words points to 32-bit units, since codeSize counts bytes. The
// callers pass sizeof of the whole array, so the arguments must stay real arrays and not become
// pointers.
VkShaderModule module(VkDevice device, const uint32_t* words, size_t bytes) {
  VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  ci.codeSize = bytes;
  ci.pCode = words;
  VkShaderModule m;
  check(vkCreateShaderModule(device, &ci, nullptr, &m), "vkCreateShaderModule");
  return m;
}

// Builds what record_blit needs, in order of dependency: the source image first, then view and
// sampler, render pass, framebuffers, descriptor set and pipeline. width and height are the size
// of the swap images, sw and sh that of the source. The queue must belong to the family of the
// pool, as one command buffer is submitted here and waited for. The caller owns the result and
// hands it to destroy_blit.
BlitObjects make_blit(VkPhysicalDevice gpu, VkDevice device, VkQueue queue, VkCommandPool pool, VkFormat format,
                      const std::vector<VkImage>& images, uint32_t width, uint32_t height, uint32_t sw, uint32_t sh,
                      bool nearest) {
  BlitObjects o;
  // The source: a linear host-visible image written once with a pattern, then used as it is.
  VkImageCreateInfo ii{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  ii.imageType = VK_IMAGE_TYPE_2D;
  ii.format = VK_FORMAT_R8G8B8A8_UNORM;
  ii.extent = {sw, sh, 1};
  ii.mipLevels = 1;
  ii.arrayLayers = 1;
  ii.samples = VK_SAMPLE_COUNT_1_BIT;
  // Linear tiling gives the texels a row layout that the CPU can address, so the loop below can
  // write them through a mapping without a staging buffer and a copy.
  ii.tiling = VK_IMAGE_TILING_LINEAR;
  ii.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
  // PREINITIALIZED lets the texels written by the host survive the first layout transition. From
  // UNDEFINED the driver would be free to discard them.
  ii.initialLayout = VK_IMAGE_LAYOUT_PREINITIALIZED;
  check(vkCreateImage(device, &ii, nullptr, &o.source), "vkCreateImage");
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(device, o.source, &req);
  VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  ai.allocationSize = req.size;
  // Host-visible is needed for vkMapMemory. Host-coherent spares a vkFlushMappedMemoryRanges after
  // the writes.
  ai.memoryTypeIndex =
      memory_type(gpu, req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  check(vkAllocateMemory(device, &ai, nullptr, &o.memory), "vkAllocateMemory");
  check(vkBindImageMemory(device, o.source, o.memory, 0), "vkBindImageMemory");
  VkImageSubresource sub{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
  VkSubresourceLayout rows;
  // The driver chooses the offset and the row pitch of a linear image, and a row may be padded
  // beyond sw * 4 bytes, so both have to be asked for.
  vkGetImageSubresourceLayout(device, o.source, &sub, &rows);
  void* mapped = nullptr;
  check(vkMapMemory(device, o.memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
  for (uint32_t y = 0; y < sh; ++y)
    for (uint32_t x = 0; x < sw; ++x) {
      // Rows are stepped by rowPitch and texels by 4 bytes. With offset 0 and a pitch of 2560, the
      // texel x = 3, y = 2 lies at byte 2 * 2560 + 3 * 4 = 5132.
      uint8_t* p = static_cast<uint8_t*>(mapped) + rows.offset + y * rows.rowPitch + x * 4;
      // The casts keep the low 8 bits, so the pattern repeats every 256 texels. At x = 300, y = 5
      // the bytes are 44, 5, 41 (300 ^ 5 = 297, less 256) and 255.
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y), p[3] = 255;
    }
  vkUnmapMemory(device, o.memory);
  // Into the sampled layout once.
  VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  cai.commandPool = pool;
  cai.commandBufferCount = 1;
  VkCommandBuffer cb;
  check(vkAllocateCommandBuffers(device, &cai, &cb), "vkAllocateCommandBuffers");
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  vkBeginCommandBuffer(cb, &bi);
  // Makes the host's writes visible to fragment shader reads and moves the image to the layout
  // named in the descriptor. oldLayout has to repeat the initialLayout of the image for the
  // pattern to be kept.
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = VK_ACCESS_HOST_WRITE_BIT;
  b.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
  b.oldLayout = VK_IMAGE_LAYOUT_PREINITIALIZED;
  b.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = o.source;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &b);
  vkEndCommandBuffer(cb);
  VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  si.commandBufferCount = 1;
  si.pCommandBuffers = &cb;
  check(vkQueueSubmit(queue, 1, &si, VK_NULL_HANDLE), "vkQueueSubmit");
  // No fence is passed to the submit, so this wait is what allows the command buffer to be freed
  // on the next line. It happens once, before the timed loop.
  vkQueueWaitIdle(queue);
  vkFreeCommandBuffers(device, pool, 1, &cb);

  VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  vi.image = o.source;
  vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
  vi.format = VK_FORMAT_R8G8B8A8_UNORM;
  vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  check(vkCreateImageView(device, &vi, nullptr, &o.sourceView), "vkCreateImageView");
  VkSamplerCreateInfo smp{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  smp.magFilter = smp.minFilter = nearest ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
  // Clamping keeps linear filtering at the borders from mixing in texels of the opposite edge.
  smp.addressModeU = smp.addressModeV = smp.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  check(vkCreateSampler(device, &smp, nullptr, &o.sampler), "vkCreateSampler");

  VkAttachmentDescription att{};
  att.format = format;
  att.samples = VK_SAMPLE_COUNT_1_BIT;
  // The old contents of the swap image are not loaded, which fits initialLayout UNDEFINED below. A
  // draw that left part of the window uncovered would show undefined pixels there.
  att.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  att.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  att.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  att.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  // The end of the render pass moves the image to the present layout, so the blit path needs no
  // barrier of its own, unlike the clear path in main.
  att.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &ref;
  // Orders the layout transition at the start of the pass after the acquire semaphore. The source
  // stage must match the stage at which main's submit waits, colour attachment output; otherwise
  // the transition could run before the presentation engine has released the image.
  VkSubpassDependency dep{};
  dep.srcSubpass = VK_SUBPASS_EXTERNAL;
  dep.dstSubpass = 0;
  dep.srcStageMask = dep.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dep.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  VkRenderPassCreateInfo rp{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  rp.attachmentCount = 1;
  rp.pAttachments = &att;
  rp.subpassCount = 1;
  rp.pSubpasses = &subpass;
  rp.dependencyCount = 1;
  rp.pDependencies = &dep;
  check(vkCreateRenderPass(device, &rp, nullptr, &o.pass), "vkCreateRenderPass");
  for (VkImage image : images) {
    VkImageViewCreateInfo v{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    v.image = image;
    v.viewType = VK_IMAGE_VIEW_TYPE_2D;
    // Has to equal the format of the render pass attachment and of the swapchain; all three come
    // from formats[0] in main.
    v.format = format;
    v.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView view;
    check(vkCreateImageView(device, &v, nullptr, &view), "vkCreateImageView");
    o.views.push_back(view);
    VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    fb.renderPass = o.pass;
    fb.attachmentCount = 1;
    fb.pAttachments = &view;
    fb.width = width;
    fb.height = height;
    fb.layers = 1;
    VkFramebuffer f;
    check(vkCreateFramebuffer(device, &fb, nullptr, &f), "vkCreateFramebuffer");
    o.framebuffers.push_back(f);
  }

  VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                                       nullptr};
  VkDescriptorSetLayoutCreateInfo dl{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  dl.bindingCount = 1;
  dl.pBindings = &binding;
  check(vkCreateDescriptorSetLayout(device, &dl, nullptr, &o.setLayout), "vkCreateDescriptorSetLayout");
  // Room for exactly one set with one combined image sampler. A second set or binding needs larger
  // counts here.
  VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
  VkDescriptorPoolCreateInfo dp{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  dp.maxSets = 1;
  dp.poolSizeCount = 1;
  dp.pPoolSizes = &size;
  check(vkCreateDescriptorPool(device, &dp, nullptr, &o.descriptorPool), "vkCreateDescriptorPool");
  VkDescriptorSetAllocateInfo da{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  da.descriptorPool = o.descriptorPool;
  da.descriptorSetCount = 1;
  da.pSetLayouts = &o.setLayout;
  check(vkAllocateDescriptorSets(device, &da, &o.set), "vkAllocateDescriptorSets");
  // Names the layout in which the barrier above left the source. The image stays in it from then
  // on, so the set is written once and bound unchanged in each frame.
  VkDescriptorImageInfo image{o.sampler, o.sourceView, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  w.dstSet = o.set;
  w.descriptorCount = 1;
  w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  w.pImageInfo = &image;
  vkUpdateDescriptorSets(device, 1, &w, 0, nullptr);
  VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  pl.setLayoutCount = 1;
  pl.pSetLayouts = &o.setLayout;
  check(vkCreatePipelineLayout(device, &pl, nullptr, &o.layout), "vkCreatePipelineLayout");

  o.vertex = module(device, kBlitVertSpv, sizeof(kBlitVertSpv));
  o.fragment = module(device, kBlitFragSpv, sizeof(kBlitFragSpv));
  VkPipelineShaderStageCreateInfo stages[2]{{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                            {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = o.vertex;
  stages[0].pName = "main";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = o.fragment;
  stages[1].pName = "main";
  // Left empty: no vertex buffer or attribute is declared and record_blit binds none, so the
  // vertex shader has to make its positions without them.
  VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  // Viewport and scissor are baked in, as no dynamic state is given. Another window size needs
  // another pipeline as well as other framebuffers.
  VkViewport viewport{0, 0, float(width), float(height), 0, 1};
  VkRect2D scissor{{0, 0}, {width, height}};
  VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  vp.viewportCount = 1;
  vp.pViewports = &viewport;
  vp.scissorCount = 1;
  vp.pScissors = &scissor;
  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  // With culling off, the winding of the two triangles does not matter.
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.lineWidth = 1;
  VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  // Zero-initialised, so blendEnable is false and the sampled colour replaces the target. The
  // write mask must still be set, since a zero mask would write no channel.
  VkPipelineColorBlendAttachmentState blend{};
  blend.colorWriteMask = 0xF;
  VkPipelineColorBlendStateCreateInfo cbs{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  cbs.attachmentCount = 1;
  cbs.pAttachments = &blend;
  VkGraphicsPipelineCreateInfo gp{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  gp.stageCount = 2;
  gp.pStages = stages;
  gp.pVertexInputState = &input;
  gp.pInputAssemblyState = &assembly;
  gp.pViewportState = &vp;
  gp.pRasterizationState = &raster;
  gp.pMultisampleState = &ms;
  gp.pColorBlendState = &cbs;
  gp.layout = o.layout;
  gp.renderPass = o.pass;
  check(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &gp, nullptr, &o.pipeline), "vkCreateGraphicsPipelines");
  return o;
}

// Records one pass into a command buffer that main has begun and will end. index must be the one
// returned by the acquire for this frame, as it selects the framebuffer of the image to be
// presented.
void record_blit(VkCommandBuffer cb, const BlitObjects& o, uint32_t index, uint32_t width, uint32_t height) {
  VkRenderPassBeginInfo rb{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  rb.renderPass = o.pass;
  rb.framebuffer = o.framebuffers[index];
  rb.renderArea = {{0, 0}, {width, height}};
  vkCmdBeginRenderPass(cb, &rb, VK_SUBPASS_CONTENTS_INLINE);
  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, o.pipeline);
  vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, o.layout, 0, 1, &o.set, 0, nullptr);
  // Six vertices as a triangle list make two triangles.
  vkCmdDraw(cb, 6, 1, 0, 0);
  vkCmdEndRenderPass(cb);
}

// Requires that the GPU has finished with all of these objects; main waits for the device to be
// idle first. The swap images themselves are not destroyed here, as they belong to the swapchain,
// but their views go before it. The handles in o are not cleared, so it must not be used or
// destroyed again.
void destroy_blit(VkDevice device, BlitObjects& o) {
  vkDestroyPipeline(device, o.pipeline, nullptr);
  vkDestroyShaderModule(device, o.vertex, nullptr);
  vkDestroyShaderModule(device, o.fragment, nullptr);
  vkDestroyPipelineLayout(device, o.layout, nullptr);
  vkDestroyDescriptorPool(device, o.descriptorPool, nullptr);
  vkDestroyDescriptorSetLayout(device, o.setLayout, nullptr);
  for (VkFramebuffer f : o.framebuffers) vkDestroyFramebuffer(device, f, nullptr);
  for (VkImageView v : o.views) vkDestroyImageView(device, v, nullptr);
  vkDestroyRenderPass(device, o.pass, nullptr);
  vkDestroySampler(device, o.sampler, nullptr);
  vkDestroyImageView(device, o.sourceView, nullptr);
  vkDestroyImage(device, o.source, nullptr);
  vkFreeMemory(device, o.memory, nullptr);
}
}  // namespace

// Sets up SDL, instance, surface, device and swapchain, then runs warm-up and timed frames through
// one loop and prints the rate. The arguments are positional: to choose a filter, a frame count
// and a mode have to come before it.
int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  // Anything other than "fifo", or no argument at all, asks for immediate.
  const bool immediate = !(argc > 2 && std::strcmp(argv[2], "fifo") == 0);
  // The mere presence of a third argument selects the blit, and any word but "nearest" gives
  // linear filtering.
  const bool blit = argc > 3;
  const bool nearest = blit && std::strcmp(argv[3], "nearest") == 0;
  const uint32_t width = blit ? 1280 : 640, height = blit ? 720 : 480;
  constexpr uint32_t kSourceWidth = 640, kSourceHeight = 480;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) fail(SDL_GetError());
  SDL_Window* window = SDL_CreateWindow(blit ? "blit and present" : "clear and present", SDL_WINDOWPOS_UNDEFINED,
                                        SDL_WINDOWPOS_UNDEFINED, int(width), int(height), SDL_WINDOW_VULKAN);
  if (!window) fail(SDL_GetError());
  unsigned extensionCount = 0;
  // The first call gets the count and the second fills the names. The window has to exist already,
  // with SDL_WINDOW_VULKAN, and the instance has to enable these extensions before a surface can
  // be made from it.
  SDL_Vulkan_GetInstanceExtensions(window, &extensionCount, nullptr);
  std::vector<const char*> extensions(extensionCount);
  SDL_Vulkan_GetInstanceExtensions(window, &extensionCount, extensions.data());
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  ici.pApplicationInfo = &app;
  ici.enabledExtensionCount = extensionCount;
  ici.ppEnabledExtensionNames = extensions.data();
  VkInstance instance;
  check(vkCreateInstance(&ici, nullptr, &instance), "vkCreateInstance");
  VkSurfaceKHR surface;
  if (!SDL_Vulkan_CreateSurface(window, instance, &surface)) fail(SDL_GetError());

  // On input the count is the capacity of the array, so at most one device is written: the first
  // the loader lists. On return it holds the number written, and 0 ends the run.
  uint32_t count = 1;
  VkPhysicalDevice gpu;
  vkEnumeratePhysicalDevices(instance, &count, &gpu);
  if (count == 0) fail("no Vulkan device");
  uint32_t families = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(gpu, &families, nullptr);
  // The value families, one past the last index, means that none is found yet. With 3 families
  // family starts at 3; if family 1 is the first that can present, it becomes 1 and the loop
  // stops.
  uint32_t family = families;
  for (uint32_t i = 0; i < families && family == families; ++i) {
    VkBool32 present = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(gpu, i, surface, &present);
    if (present) family = i;
  }
  if (family == families) fail("no queue presents to the window");
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo qci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  qci.queueFamilyIndex = family;
  qci.queueCount = 1;
  qci.pQueuePriorities = &priority;
  const char* swapchainExtension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
  VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  dci.queueCreateInfoCount = 1;
  dci.pQueueCreateInfos = &qci;
  dci.enabledExtensionCount = 1;
  dci.ppEnabledExtensionNames = &swapchainExtension;
  VkDevice device;
  check(vkCreateDevice(gpu, &dci, nullptr, &device), "vkCreateDevice");
  VkQueue queue;
  vkGetDeviceQueue(device, family, 0, &queue);

  VkSurfaceCapabilitiesKHR caps;
  vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu, surface, &caps);
  uint32_t formatCount = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(gpu, surface, &formatCount, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(formatCount);
  vkGetPhysicalDeviceSurfaceFormatsKHR(gpu, surface, &formatCount, formats.data());
  uint32_t modeCount = 0;
  vkGetPhysicalDeviceSurfacePresentModesKHR(gpu, surface, &modeCount, nullptr);
  std::vector<VkPresentModeKHR> modes(modeCount);
  vkGetPhysicalDeviceSurfacePresentModesKHR(gpu, surface, &modeCount, modes.data());
  // FIFO is the mode a Vulkan surface has to support, so it is the fallback when immediate was
  // asked for but is not listed. The printed line names the mode really used.
  VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
  for (VkPresentModeKHR m : modes)
    if (immediate && m == VK_PRESENT_MODE_IMMEDIATE_KHR) mode = m;
  VkSwapchainCreateInfoKHR sci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  sci.surface = surface;
  // Asks for at least two images: a surface minimum of 1 gives 2, a minimum of 3 stays 3. The
  // driver may create more, hence the count is read back below.
  sci.minImageCount = caps.minImageCount < 2 ? 2 : caps.minImageCount;
  sci.imageFormat = formats[0].format;
  sci.imageColorSpace = formats[0].colorSpace;
  sci.imageExtent = {width, height};
  sci.imageArrayLayers = 1;
  // The blit draws to the swap image as an attachment, while the clear writes it as a transfer.
  // Each path asks for just the usage it needs.
  sci.imageUsage = blit ? VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT : VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  sci.preTransform = caps.currentTransform;
  sci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  sci.presentMode = mode;
  sci.clipped = VK_TRUE;
  VkSwapchainKHR swapchain;
  check(vkCreateSwapchainKHR(device, &sci, nullptr, &swapchain), "vkCreateSwapchainKHR");
  uint32_t imageCount = 0;
  vkGetSwapchainImagesKHR(device, swapchain, &imageCount, nullptr);
  std::vector<VkImage> images(imageCount);
  vkGetSwapchainImagesKHR(device, swapchain, &imageCount, images.data());

  VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // vkResetCommandBuffer in the loop resets buffers one by one, which needs this flag on the pool.
  pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pci.queueFamilyIndex = family;
  VkCommandPool pool;
  check(vkCreateCommandPool(device, &pci, nullptr, &pool), "vkCreateCommandPool");
  // Up to two frames may be queued at once. Each slot has its own command buffer, semaphores and
  // fence, so the CPU can record one frame while the GPU works on the other.
  constexpr int kInFlight = 2;
  VkCommandBuffer cbs[kInFlight];
  VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  cai.commandPool = pool;
  cai.commandBufferCount = kInFlight;
  check(vkAllocateCommandBuffers(device, &cai, cbs), "vkAllocateCommandBuffers");
  // acquired is signalled when the swap image may be written, cleared when the frame's commands
  // are done. The blit uses cleared in the same way, despite the name.
  VkSemaphore acquired[kInFlight], cleared[kInFlight];
  VkFence fences[kInFlight];
  for (int i = 0; i < kInFlight; ++i) {
    VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    check(vkCreateSemaphore(device, &si, nullptr, &acquired[i]), "vkCreateSemaphore");
    check(vkCreateSemaphore(device, &si, nullptr, &cleared[i]), "vkCreateSemaphore");
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    // Created signalled, because the loop waits before it submits: the first wait on each slot
    // would otherwise never return.
    fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    check(vkCreateFence(device, &fi, nullptr, &fences[i]), "vkCreateFence");
  }

  BlitObjects bo;
  if (blit) bo = make_blit(gpu, device, queue, pool, formats[0].format, images, width, height, kSourceWidth,
                           kSourceHeight, nearest);

  // These frames run before the clock restarts and are left out of the rate. With 600 frames asked
  // for, the loop runs 630 times and times frames 30 to 629.
  const int warmup = 30;
  auto start = std::chrono::steady_clock::now();
  for (int frame = 0; frame < warmup + frames; ++frame) {
    if (frame == warmup) start = std::chrono::steady_clock::now();
    SDL_Event e;
    // Drains the queue to keep the window responsive. The events are dropped, so a request to
    // close the window does not end the run.
    while (SDL_PollEvent(&e)) {
    }
    const int slot = frame % kInFlight;
    // Waits for the frame submitted two turns ago in this slot, as frame 5 waits for frame 3.
    // After that its command buffer can be reset. The fence must be reset as well before it goes
    // into another submit.
    vkWaitForFences(device, 1, &fences[slot], VK_TRUE, UINT64_MAX);
    vkResetFences(device, 1, &fences[slot]);
    uint32_t index = 0;
    check(vkAcquireNextImageKHR(device, swapchain, UINT64_MAX, acquired[slot], VK_NULL_HANDLE, &index), "acquire");
    VkCommandBuffer cb = cbs[slot];
    vkResetCommandBuffer(cb, 0);
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &bi);
    if (blit) {
      record_blit(cb, bo, index, width, height);
    } else {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // UNDEFINED discards the old pixels, which the clear overwrites anyway, and fits whether or
    // not the image has been presented before.
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = images[index];
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // The source stage is TRANSFER to line up with the semaphore wait stage of the submit below,
    // so the transition follows the acquire.
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
    const VkClearColorValue colour{{0.16f, 0.27f, 0.43f, 1.0f}};
    vkCmdClearColorImage(cb, images[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &b.subresourceRange);
    // The same barrier struct is turned round for the way to the present layout. The destination
    // access is 0 because the semaphore that the present waits on makes the image available to the
    // presentation engine.
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask = 0;
    b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
    }
    vkEndCommandBuffer(cb);
    // The stage held back until the image is acquired. It must name the stage that first touches
    // the image in the chosen path, and the dependencies recorded in both paths rely on it.
    const VkPipelineStageFlags wait =
        blit ? VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT : VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &acquired[slot];
    submit.pWaitDstStageMask = &wait;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &cleared[slot];
    // The fence signals when the commands are done and frees the slot for its next turn, while the
    // semaphore orders the present on the GPU side.
    check(vkQueueSubmit(queue, 1, &submit, fences[slot]), "vkQueueSubmit");
    VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &cleared[slot];
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain;
    present.pImageIndices = &index;
    check(vkQueuePresentKHR(queue, &present), "present");
  }
  // The clock is read after this wait, so the time covers the GPU work of the last frames and not
  // just their submission. The clean-up below also relies on it.
  vkDeviceWaitIdle(device);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s and present: %d frames, %.1f fps (%s)\n", blit ? "blit" : "clear", frames, frames / seconds,
              mode == VK_PRESENT_MODE_IMMEDIATE_KHR ? "immediate" : "fifo");
  // Children go before parents: blit objects, sync objects and pool before the device, the
  // swapchain before its surface, the surface before the instance and the window. The frame
  // command buffers go with their pool.
  if (blit) destroy_blit(device, bo);
  for (int i = 0; i < kInFlight; ++i) {
    vkDestroyFence(device, fences[i], nullptr);
    vkDestroySemaphore(device, acquired[i], nullptr);
    vkDestroySemaphore(device, cleared[i], nullptr);
  }
  vkDestroyCommandPool(device, pool, nullptr);
  vkDestroySwapchainKHR(device, swapchain, nullptr);
  vkDestroyDevice(device, nullptr);
  vkDestroySurfaceKHR(instance, surface, nullptr);
  vkDestroyInstance(instance, nullptr);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
