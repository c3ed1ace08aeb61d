/*
 * Runs translated shaders on a software Vulkan device and gives the pixels and storage bytes they
 * produce back to the test. One process-wide object sets up the instance, device and queue once.
 * Each draw then builds its descriptors, images, render pass and pipeline from scratch, submits
 * them, waits, and copies the results to ordinary vectors. Objects made for a draw are recorded in
 * a cleanup list that runs at its end, whether it succeeded or threw. The free functions beside it
 * prepare inputs: SPIR-V, vertex formats, uniform block contents and a vertex shader that feeds
 * pixel shader inputs.
 */
#include "shaders/support/lavapipe_harness.h"

#include <glslang/SPIRV/GlslangToSpv.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "shaders/support/glslang_link.h"
#include "support/lavapipe_env.h"
#include "support/temp_dir.h"
#include "vulkan/loader.h"

namespace ks::test {
// An empty result means failure, with the failed step and glslang's log in *error if the caller
// gave one; on success *error is left untouched. The intermediate tree belongs to the linked
// program, so r has to live until the SPIR-V has been generated.
std::vector<u32> compile_to_spirv(const std::string& glsl, u32 stage, std::string* error) {
  GlslangLinked r(glsl, stage);
  if (r.failed) {
    if (error) *error = std::string(r.failed) + ": " + r.log;
    return {};
  }
  std::vector<u32> spirv;
  glslang::SpvOptions options;
  glslang::GlslangToSpv(*r.program.getIntermediate(r.language), spirv, &options);
  return spirv;
}

// Maps a guest data format number to a Vulkan format with the same component widths. The result is
// unsigned integer even where two numbers share a case, so the shader receives raw bits and does
// the conversion itself. For example 34 and 35 both give four 32-bit uints. Numbers not listed
// give VK_FORMAT_UNDEFINED.
u32 vertex_format(u32 f) {
  switch (f) {
    case 1: return VK_FORMAT_R8_UINT;
    case 5: case 6: return VK_FORMAT_R16_UINT;
    case 7: return VK_FORMAT_R8G8_UINT;
    case 13: case 14: case 25: return VK_FORMAT_R32_UINT;
    case 15: case 16: return VK_FORMAT_R16G16_UINT;
    case 26: return VK_FORMAT_R8G8B8A8_UINT;
    case 29: case 30: return VK_FORMAT_R32G32_UINT;
    case 31: case 32: return VK_FORMAT_R16G16B16A16_UINT;
    case 34: case 35: return VK_FORMAT_R32G32B32A32_UINT;
    case 44: return VK_FORMAT_R8G8B8_UINT;
    case 45: case 46: return VK_FORMAT_R16G16B16_UINT;
    case 47: case 48: return VK_FORMAT_R32G32B32_UINT;
  }
  return VK_FORMAT_UNDEFINED;
}

// A zeroed block of the size the translated shader declares, and at least 16 bytes, so a shader
// with no uniforms still yields a block that can back a buffer.
std::vector<u8> uf_block(const LatteTranslatorOutput& output) {
  return std::vector<u8>(std::max<u32>(output.uniformOffsetsVk.uniformBlockSize, 16), 0);
}
// Writes the values one after another from a byte offset; a negative offset writes nothing. Three
// floats at offset 32 fill bytes 32 to 43, and the block must already reach that far because it is
// not grown here.
void put_float(std::vector<u8>& block, s32 offset, std::initializer_list<float> values) {
  if (offset < 0) return;
  for (float v : values) {
    std::memcpy(block.data() + offset, &v, 4);
    offset += 4;
  }
}
// Integer counterpart of put_float, with the same offset rules. The bits are stored as they are,
// without conversion to float.
void put_int(std::vector<u8>& block, s32 offset, std::initializer_list<s32> values) {
  if (offset < 0) return;
  for (s32 v : values) {
    std::memcpy(block.data() + offset, &v, 4);
    offset += 4;
  }
}

// Builds a vertex shader that needs no vertex buffer and gives each pixel shader input a constant
// value. Output locations are the table positions, not the semantic ids, so an entry skipped for
// an id above 255 leaves a gap and later entries keep their location. Table entries beyond the end
// of values get zeros.
std::string fullscreen_vertex_shader(const LatteShaderPSInputTable& table, const std::vector<std::array<float, 4>>& values) {
  std::string s = "#version 450\nout gl_PerVertex { vec4 gl_Position; };\n";
  for (u32 j = 0; j < table.count; j++)
    if (table.import[j].semanticId <= 255)
      s += fmt::format("layout(location = {}) {}out vec4 passParameterSem{};\n", j, table.import[j].flat ? "flat " : "",
                       table.import[j].semanticId);
  // Vertices 0, 1 and 2 land at (-1,-1), (3,-1) and (-1,3). This single oversized triangle covers
  // the whole -1 to 1 square, so the draw needs a triangle topology and three vertices.
  s += "void main() {\n  vec2 p = vec2((gl_VertexIndex & 1) * 4.0 - 1.0, (gl_VertexIndex & 2) * 2.0 - 1.0);\n";
  s += "  gl_Position = vec4(p, 0.0, 1.0);\n";
  for (u32 j = 0; j < table.count; j++) {
    if (table.import[j].semanticId > 255) continue;
    std::array<float, 4> v = j < values.size() ? values[j] : std::array<float, 4>{0, 0, 0, 0};
    // The # in the format keeps a decimal point in whole numbers, so 1 is written as a float
    // literal and not as an integer.
    s += fmt::format("  passParameterSem{} = vec4({:#}, {:#}, {:#}, {:#});\n", table.import[j].semanticId, v[0], v[1], v[2], v[3]);
  }
  return s + "}\n";
}

// Holds the Vulkan handles and the helpers that create objects for a draw. The handles up to the
// memory properties last as long as the process-wide object; what buffer, image and module create
// lasts only until the cleanup list runs.
struct Lavapipe::State {
  TempDir dir;
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  u32 family = 0;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memory{};
  // Length of the validation log already returned by validation_messages.
  size_t logRead = 0;

  // Objects of one draw, destroyed after it.
  std::vector<std::function<void()>> cleanup;

  // Turns a failed Vulkan call into an exception that draw catches. Helpers register an object for
  // cleanup after this check, so a handle from a failed call is never destroyed.
  void check(VkResult r, const char* what) {
    if (r != VK_SUCCESS) throw std::runtime_error(fmt::format("{} failed: {}", what, static_cast<int>(r)));
  }
  // The first allowed memory type; with hostVisible the first mappable, coherent one.
  u32 memory_type(u32 bits, bool hostVisible) {
    // Without hostVisible the wanted mask is 0, which each memory type satisfies, so the first one
    // allowed by bits wins. With bits 0b110 that is type 1.
    const VkMemoryPropertyFlags wanted =
        hostVisible ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT : 0;
    for (u32 i = 0; i < memory.memoryTypeCount; i++)
      if ((bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    throw std::runtime_error("no suitable memory type");
  }
  // Gives each resource its own allocation. The free is registered after the resource's destroy
  // and cleanup runs newest first, so memory goes before the object bound to it. Vulkan allows
  // this once the device has stopped using both.
  VkDeviceMemory allocate(VkMemoryRequirements req, bool hostVisible) {
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    info.allocationSize = req.size;
    info.memoryTypeIndex = memory_type(req.memoryTypeBits, hostVisible);
    VkDeviceMemory m;
    check(vkAllocateMemory(device, &info, nullptr, &m), "vkAllocateMemory");
    cleanup.push_back([this, m] { vkFreeMemory(device, m, nullptr); });
    return m;
  }
  // A host-visible buffer that stays mapped. The pointer is valid until cleanup frees the memory,
  // so results must be copied out before then. The size is the rounded one, which can exceed what
  // was asked for.
  struct Buffer {
    VkBuffer buffer;
    VkDeviceMemory memory;
    void* mapped;
    u32 size;
  };
  // Raises the size to at least 16 because Vulkan does not accept empty buffers. Contents start as
  // zeros, so bytes that a shader never writes read back as zero. The memory is coherent, so
  // writes through the mapping need no explicit flush.
  Buffer buffer(u32 size, VkBufferUsageFlags usage, const void* data = nullptr) {
    size = std::max<u32>(size, 16);
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = usage;
    VkBuffer b;
    check(vkCreateBuffer(device, &info, nullptr, &b), "vkCreateBuffer");
    cleanup.push_back([this, b] { vkDestroyBuffer(device, b, nullptr); });
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device, b, &req);
    VkDeviceMemory m = allocate(req, true);
    check(vkBindBufferMemory(device, b, m, 0), "vkBindBufferMemory");
    void* p;
    check(vkMapMemory(device, m, 0, VK_WHOLE_SIZE, 0, &p), "vkMapMemory");
    std::memset(p, 0, size);
    if (data) std::memcpy(p, data, size);
    return {b, m, p, size};
  }
  struct Image {
    VkImage image;
    VkImageView view;
  };
  // Creates a device-local style image with optimal tiling, which the host cannot fill directly;
  // texels have to arrive through a staging buffer. The image starts in the undefined layout and
  // needs a barrier or a render pass before use. The view covers all levels and layers. A cube
  // view is legal only on an image created with the cube flag, hence the separate argument.
  Image image(VkImageType type, VkImageViewType viewType, VkFormat format, u32 w, u32 h, u32 d, u32 layers,
              VkImageUsageFlags usage, bool cube, VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT, u32 levels = 1) {
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.flags = cube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
    info.imageType = type;
    info.format = format;
    info.extent = {w, h, d};
    info.mipLevels = levels;
    info.arrayLayers = layers;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage img;
    check(vkCreateImage(device, &info, nullptr, &img), "vkCreateImage");
    cleanup.push_back([this, img] { vkDestroyImage(device, img, nullptr); });
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device, img, &req);
    VkDeviceMemory m = allocate(req, false);
    check(vkBindImageMemory(device, img, m, 0), "vkBindImageMemory");
    VkImageViewCreateInfo v{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    v.image = img;
    v.viewType = viewType;
    v.format = format;
    v.subresourceRange = {aspect, 0, levels, 0, layers};
    VkImageView view;
    check(vkCreateImageView(device, &v, nullptr, &view), "vkCreateImageView");
    cleanup.push_back([this, view] { vkDestroyImageView(device, view, nullptr); });
    return {img, view};
  }
  // Moves a whole image from one layout to another. Waiting on all commands on both sides is
  // coarse but fits each use here. The layer and level counts must be those of the image, or some
  // subresources would stay in the old layout.
  void barrier(VkCommandBuffer cb, VkImage img, u32 layers, VkImageLayout from, VkImageLayout to, VkAccessFlags src,
               VkAccessFlags dst, VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT, u32 levels = 1) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = src;
    b.dstAccessMask = dst;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = img;
    b.subresourceRange = {aspect, 0, levels, 0, layers};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1,
                         &b);
  }
  // Compiles GLSL and wraps it in a shader module. On failure the exception carries the full
  // source as well as the log, so a test's error message shows the text that did not compile. The
  // code size is in bytes, hence the factor 4.
  VkShaderModule module(const std::string& glsl, u32 stage) {
    std::string error;
    std::vector<u32> spirv = compile_to_spirv(glsl, stage, &error);
    if (spirv.empty()) throw std::runtime_error("glslang " + error + "\n" + glsl);
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = spirv.size() * 4;
    info.pCode = spirv.data();
    VkShaderModule m;
    check(vkCreateShaderModule(device, &info, nullptr, &m), "vkCreateShaderModule");
    cleanup.push_back([this, m] { vkDestroyShaderModule(device, m, nullptr); });
    return m;
  }
};

// The object is made on first use and lives until process exit, so tests in one process share the
// device, the command pool and the validation log.
Lavapipe& Lavapipe::get() {
  static Lavapipe instance;
  return instance;
}

// Any failed step returns early and leaves the object without the ok_ mark. Construction therefore
// does not throw for a missing driver; a later draw reports the error instead. The process
// settings come first so that they are in place before the Vulkan loader starts.
Lavapipe::Lavapipe() : s_(std::make_unique<State>()) {
  configure_lavapipe_process(s_->dir.path(), "error,warn");
  if (!VulkanLoader_Initialize()) return;
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  // Version 1.1 goes with the SPIR-V 1.3 that GlslangLinked targets; Vulkan 1.0 alone does not
  // accept that SPIR-V version.
  app.apiVersion = VK_MAKE_API_VERSION(0, 1, 1, 0);
  VkInstanceCreateInfo create{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  create.pApplicationInfo = &app;
  if (vkCreateInstance(&create, nullptr, &s_->instance) != VK_SUCCESS) return;
  VulkanLoader_LoadInstanceFunctions(s_->instance);
  // Room for one device only. If there are more, Vulkan returns VK_INCOMPLETE, which is positive,
  // so the test below treats just negative codes as errors.
  u32 count = 1;
  if (vkEnumeratePhysicalDevices(s_->instance, &count, &s_->physical) < 0 || count == 0) return;
  vkGetPhysicalDeviceMemoryProperties(s_->physical, &s_->memory);
  u32 families = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(s_->physical, &families, nullptr);
  std::vector<VkQueueFamilyProperties> props(families);
  vkGetPhysicalDeviceQueueFamilyProperties(s_->physical, &families, props.data());
  for (u32 i = 0; i < families; i++)
    if (props[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
      s_->family = i;
      break;
    }
  float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue.queueFamilyIndex = s_->family;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  // Features the shaders may rely on: a geometry stage, cube array views, storage writes ahead of
  // the pixel stage, gathers with variable offsets, and point size written by a geometry shader.
  // If the device lacks one of them, vkCreateDevice fails and the harness stays unavailable.
  VkPhysicalDeviceFeatures features{};
  features.geometryShader = VK_TRUE;
  features.imageCubeArray = VK_TRUE;
  features.vertexPipelineStoresAndAtomics = VK_TRUE;
  features.shaderImageGatherExtended = VK_TRUE;
  features.shaderTessellationAndGeometryPointSize = VK_TRUE;
  VkDeviceCreateInfo device{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  device.queueCreateInfoCount = 1;
  device.pQueueCreateInfos = &queue;
  device.pEnabledFeatures = &features;
  if (vkCreateDevice(s_->physical, &device, nullptr, &s_->device) != VK_SUCCESS) return;
  // Device functions can only be looked up once the device exists, and the calls below need them.
  VulkanLoader_LoadDeviceFunctions(s_->device);
  vkGetDeviceQueue(s_->device, s_->family, 0, &s_->queue);
  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = s_->family;
  if (vkCreateCommandPool(s_->device, &pool, nullptr, &s_->pool) != VK_SUCCESS) return;
  // Set last, so it stands for a complete set-up.
  ok_ = true;
}

// Copes with a constructor that stopped halfway: each handle is tested before use. The pool goes
// before the device and the device before the instance, since Vulkan requires children to be
// destroyed first.
Lavapipe::~Lavapipe() {
  if (s_->device) {
    vkDeviceWaitIdle(s_->device);
    if (s_->pool) vkDestroyCommandPool(s_->device, s_->pool, nullptr);
    vkDestroyDevice(s_->device, nullptr);
  }
  if (s_->instance) vkDestroyInstance(s_->instance, nullptr);
}

// Returns only what was logged since the previous call. If the log held 100 bytes then and holds
// 130 now, the last 30 come back; without growth the result is empty. Calling it before a draw
// thus discards older messages.
std::string Lavapipe::validation_messages() {
  std::string log = lavapipe_validation_log(s_->dir.path());
  std::string fresh = log.size() > s_->logRead ? log.substr(s_->logRead) : std::string();
  s_->logRead = log.size();
  return fresh;
}

namespace {
struct StageBinding {
  VkShaderStageFlags flags;
  const HarnessStage* stage;
};
}  // namespace

// Performs one complete draw into 4 by 4 targets and waits for it. Failures do not leave as
// exceptions: their text goes to result.error, and the targets and storage are filled only after
// the GPU has finished. Uploads, the render pass and the readback copies share a single command
// buffer, so the recording order below is also the execution order.
HarnessResult Lavapipe::draw(const HarnessDraw& d) {
  HarnessResult result;
  State& s = *s_;
  VkDevice dev = s.device;
  try {
    if (!ok_) throw std::runtime_error("no lavapipe device");
    VkCommandBufferAllocateInfo cbInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    cbInfo.commandPool = s.pool;
    cbInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cbInfo.commandBufferCount = 1;
    VkCommandBuffer cb;
    s.check(vkAllocateCommandBuffers(dev, &cbInfo, &cb), "vkAllocateCommandBuffers");
    // Handles are captured by value because these locals are gone by the time the cleanup list
    // runs, after the try block.
    s.cleanup.push_back([&s, cb] { vkFreeCommandBuffers(s.device, s.pool, 1, &cb); });
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    s.check(vkBeginCommandBuffer(cb, &begin), "vkBeginCommandBuffer");

    // Descriptor sets: set n is stage n (vertex 0, pixel 1, geometry 2).
    const HarnessStage* stages[3] = {&d.vs, d.hasFragment ? &d.fs : nullptr, d.hasGeometry ? &d.gs : nullptr};
    VkShaderStageFlags stageFlags[3] = {VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_FRAGMENT_BIT, VK_SHADER_STAGE_GEOMETRY_BIT};
    // Enough for the largest draw: three stages with 18 textures each need 54 samplers, three with
    // 17 uniform buffers need 51, and three storage bindings fit in 8.
    VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 64},
                                     {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 64},
                                     {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 8}};
    VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    poolInfo.maxSets = 3;
    poolInfo.poolSizeCount = 3;
    poolInfo.pPoolSizes = sizes;
    VkDescriptorPool pool;
    s.check(vkCreateDescriptorPool(dev, &poolInfo, nullptr, &pool), "vkCreateDescriptorPool");
    s.cleanup.push_back([&s, pool] { vkDestroyDescriptorPool(s.device, pool, nullptr); });
    VkDescriptorSetLayout layouts[3];
    VkDescriptorSet sets[3];
    // One storage buffer is shared by all stages that bind it, so what one stage writes ends up in
    // the same memory. The handle stays null if the draw asks for no storage.
    State::Buffer storage{};
    if (d.storageBufferBytes) storage = s.buffer(d.storageBufferBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    VkSamplerCreateInfo samplerInfo{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    samplerInfo.addressModeU = samplerInfo.addressModeV = samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // With nearest mip selection, a limit of 0.25 always rounds to level 0, yet still lets the
    // sampler tell minification from magnification.
    samplerInfo.maxLod = 0.25f;
    VkSampler nearest, linear;
    s.check(vkCreateSampler(dev, &samplerInfo, nullptr, &nearest), "vkCreateSampler");
    samplerInfo.magFilter = samplerInfo.minFilter = VK_FILTER_LINEAR;
    s.check(vkCreateSampler(dev, &samplerInfo, nullptr, &linear), "vkCreateSampler");
    s.cleanup.push_back([&s, nearest, linear] {
      vkDestroySampler(s.device, nearest, nullptr);
      vkDestroySampler(s.device, linear, nullptr);
    });

    // Each descriptor write points at the buffer or image info beside it, so the struct must not
    // move. Holding it by unique_ptr keeps the address fixed while the vector grows.
    struct Write {
      VkWriteDescriptorSet write;
      VkDescriptorBufferInfo buffer;
      VkDescriptorImageInfo image;
    };
    std::vector<std::unique_ptr<Write>> writes;
    std::vector<std::pair<VkImage, u32>> uploaded;
    // Each of the three stages gets a layout and a set, even when absent. An unused stage has an
    // empty set, which keeps the set number equal to the stage number and lets all three be bound
    // together.
    for (u32 t = 0; t < 3; t++) {
      std::vector<VkDescriptorSetLayoutBinding> bindings;
      const HarnessStage* st = stages[t];
      auto add = [&](u32 binding, VkDescriptorType type) {
        bindings.push_back({binding, type, 1, stageFlags[t], nullptr});
      };
      // A binding of 0xFF marks a resource the shader does not use. The layout lists just the used
      // ones, and the writes further down skip the same entries, so the two stay in step.
      if (st && st->output) {
        const LatteShaderResourceMapping& m = st->output->resourceMapping[1];
        for (u32 u = 0; u < 18; u++)
          if (m.textureBinding[u] != 0xFF) add(m.textureBinding[u], VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
        if (m.uniformBlockBinding != 0xFF) add(m.uniformBlockBinding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
        for (u32 k = 0; k < 16; k++)
          if (m.uniformBufferBinding[k] != 0xFF) add(m.uniformBufferBinding[k], VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
        if (m.storageBufferBinding != 0xFF) add(m.storageBufferBinding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
      }
      VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
      info.bindingCount = static_cast<u32>(bindings.size());
      info.pBindings = bindings.data();
      s.check(vkCreateDescriptorSetLayout(dev, &info, nullptr, &layouts[t]), "vkCreateDescriptorSetLayout");
      VkDescriptorSetLayout l = layouts[t];
      s.cleanup.push_back([&s, l] { vkDestroyDescriptorSetLayout(s.device, l, nullptr); });
      VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
      alloc.descriptorPool = pool;
      alloc.descriptorSetCount = 1;
      alloc.pSetLayouts = &layouts[t];
      s.check(vkAllocateDescriptorSets(dev, &alloc, &sets[t]), "vkAllocateDescriptorSets");
      // A stage without translator output, such as a handwritten vertex shader, has nothing to
      // fill in. The set itself is already allocated.
      if (!st || !st->output) continue;
      const LatteShaderResourceMapping& m = st->output->resourceMapping[1];
      auto bufferWrite = [&](u32 binding, VkDescriptorType type, VkBuffer b, u32 size) {
        auto w = std::make_unique<Write>();
        w->buffer = {b, 0, size};
        w->write = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        w->write.dstSet = sets[t];
        w->write.dstBinding = binding;
        w->write.descriptorCount = 1;
        w->write.descriptorType = type;
        w->write.pBufferInfo = &w->buffer;
        writes.push_back(std::move(w));
      };
      // The test's bytes are padded with zeros up to the declared size. A 20-byte block for a
      // shader that declares 64 gives a 64-byte buffer; a longer block keeps its length.
      if (m.uniformBlockBinding != 0xFF) {
        std::vector<u8> block = st->ufBlock;
        block.resize(std::max<size_t>(block.size(), std::max<u32>(st->output->uniformOffsetsVk.uniformBlockSize, 16)));
        State::Buffer b = s.buffer(static_cast<u32>(block.size()), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, block.data());
        bufferWrite(m.uniformBlockBinding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, b.buffer, b.size);
      }
      // Each uniform buffer is bound at a full 65536 bytes. Data from the test is cut off there, a
      // shorter buffer is followed by zeros, and one the test did not supply reads as all zeros.
      for (u32 k = 0; k < 16; k++) {
        if (m.uniformBufferBinding[k] == 0xFF) continue;
        std::vector<u8> data(65536, 0);
        auto it = st->uniformBuffers.find(k);
        if (it != st->uniformBuffers.end()) std::memcpy(data.data(), it->second.data(), std::min<size_t>(it->second.size(), 65536));
        State::Buffer b = s.buffer(65536, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, data.data());
        bufferWrite(m.uniformBufferBinding[k], VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, b.buffer, 65536);
      }
      if (m.storageBufferBinding != 0xFF) {
        if (!storage.buffer) throw std::runtime_error("the shader binds a storage buffer the draw lacks");
        bufferWrite(m.storageBufferBinding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, storage.buffer, storage.size);
      }
      for (u32 u = 0; u < 18; u++) {
        if (m.textureBinding[u] == 0xFF) continue;
        auto it = st->textures.find(u);
        // A missing texture is an error rather than a default, so a test that forgets one learns
        // the unit number instead of sampling an arbitrary value.
        if (it == st->textures.end()) throw std::runtime_error(fmt::format("texture unit {} has no texture", u));
        const HarnessTexture& tex = it->second;
        VkImageViewType vt = static_cast<VkImageViewType>(tex.viewType);
        // The image type follows from the view type: 3D and 1D views need images of their own
        // kind, while 2D, array and cube views all sit on 2D images.
        VkImageType type = vt == VK_IMAGE_VIEW_TYPE_3D ? VK_IMAGE_TYPE_3D
                           : (vt == VK_IMAGE_VIEW_TYPE_1D || vt == VK_IMAGE_VIEW_TYPE_1D_ARRAY) ? VK_IMAGE_TYPE_1D
                                                                                                 : VK_IMAGE_TYPE_2D;
        // A compare operation of zero or more makes this a depth texture for shadow sampling. It
        // takes priority over the integer flag; a negative value selects an ordinary colour
        // texture.
        bool depth = tex.compareOp >= 0;
        VkFormat format = depth ? VK_FORMAT_D32_SFLOAT : tex.integer ? VK_FORMAT_R32G32B32A32_UINT : VK_FORMAT_R32G32B32A32_SFLOAT;
        VkImageAspectFlags aspect = depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
        bool cube = vt == VK_IMAGE_VIEW_TYPE_CUBE || vt == VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
        State::Image img = s.image(type, vt, format, tex.width, tex.height, tex.depth, tex.layers,
                                   VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, cube, aspect, tex.levels);
        State::Buffer staging = s.buffer(static_cast<u32>(tex.texels.size() * 4), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, tex.texels.data());
        // Existing contents do not matter, so the transition starts from the undefined layout. It
        // must be recorded before the copy, which expects the transfer layout.
        s.barrier(cb, img.image, tex.layers, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                  VK_ACCESS_TRANSFER_WRITE_BIT, aspect, tex.levels);
        // One copy per level; each level's texels follow the previous level's.
        std::vector<VkBufferImageCopy> copies;
        VkDeviceSize offset = 0;
        for (u32 level = 0; level < tex.levels; level++) {
          VkBufferImageCopy copy{};
          copy.bufferOffset = offset;
          copy.imageSubresource = {aspect, level, 0, tex.layers};
          copy.imageExtent = {std::max(tex.width >> level, 1u), std::max(tex.height >> level, 1u), std::max(tex.depth >> level, 1u)};
          // Bytes per texel are 4 for a depth float and 16 for four 32-bit components. A 4 by 4
          // colour texture with two levels and one layer takes 256 bytes at offset 0 and 64 at
          // offset 256, so it needs 320 bytes, or 80 texel values.
          offset += VkDeviceSize(copy.imageExtent.width) * copy.imageExtent.height * copy.imageExtent.depth * tex.layers *
                    (depth ? 4 : 16);
          copies.push_back(copy);
        }
        // Checked before the copy is recorded, as the copy would otherwise read past the end of
        // the staging buffer.
        if (offset > tex.texels.size() * 4) throw std::runtime_error(fmt::format("texture unit {} has too few texels", u));
        vkCmdCopyBufferToImage(cb, staging.buffer, img.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, static_cast<u32>(copies.size()),
                               copies.data());
        // Makes the copied texels visible to shader reads and moves the image to the layout named
        // in its descriptor write.
        s.barrier(cb, img.image, tex.layers, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                  VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, aspect, tex.levels);
        // Starts with a shared sampler, which the two cases below may replace. The depth case
        // comes last, so a depth texture with several levels ends up with the compare sampler and
        // reads level 0.
        VkSampler sampler = tex.linear ? linear : nearest;
        if (tex.levels > 1) {
          // Every level reachable, the nearest one chosen.
          VkSamplerCreateInfo mipInfo = samplerInfo;
          // The filters are set again because samplerInfo was left at linear by the creation of
          // the second shared sampler.
          mipInfo.magFilter = mipInfo.minFilter = tex.linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
          mipInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
          mipInfo.maxLod = static_cast<float>(tex.levels);
          s.check(vkCreateSampler(dev, &mipInfo, nullptr, &sampler), "vkCreateSampler");
          s.cleanup.push_back([&s, sampler] { vkDestroySampler(s.device, sampler, nullptr); });
        }
        if (depth) {
          VkSamplerCreateInfo compareInfo = samplerInfo;
          // Nearest filtering tests a single texel, so a comparison gives exactly 0 or 1 and not a
          // blend of several results.
          compareInfo.magFilter = compareInfo.minFilter = VK_FILTER_NEAREST;
          compareInfo.compareEnable = VK_TRUE;
          compareInfo.compareOp = static_cast<VkCompareOp>(tex.compareOp);
          s.check(vkCreateSampler(dev, &compareInfo, nullptr, &sampler), "vkCreateSampler");
          s.cleanup.push_back([&s, sampler] { vkDestroySampler(s.device, sampler, nullptr); });
        }
        auto w = std::make_unique<Write>();
        w->image = {sampler, img.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        w->write = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        w->write.dstSet = sets[t];
        w->write.dstBinding = m.textureBinding[u];
        w->write.descriptorCount = 1;
        w->write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        w->write.pImageInfo = &w->image;
        writes.push_back(std::move(w));
      }
    }
    // Has to happen before the sets are bound below: changing a set after binding it would
    // invalidate the command buffer being recorded.
    for (auto& w : writes) vkUpdateDescriptorSets(dev, 1, &w->write, 0, nullptr);

    VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layoutInfo.setLayoutCount = 3;
    layoutInfo.pSetLayouts = layouts;
    VkPipelineLayout pipelineLayout;
    s.check(vkCreatePipelineLayout(dev, &layoutInfo, nullptr, &pipelineLayout), "vkCreatePipelineLayout");
    s.cleanup.push_back([&s, pipelineLayout] { vkDestroyPipelineLayout(s.device, pipelineLayout, nullptr); });

    // Colour targets and the render pass.
    std::vector<VkAttachmentDescription> attachments;
    std::vector<VkAttachmentReference> refs;
    std::vector<State::Image> targets;
    std::vector<u32> targetIndex;
    // Colour outputs keep their slot number while attachments are packed. With mask 0b101, slot 0
    // refers to attachment 0, slot 1 is unused and slot 2 refers to attachment 1; targetIndex then
    // holds 0 and 2 for mapping the results back.
    for (u32 i = 0; i < 8; i++) {
      if (!(d.colorTargetMask & (1u << i))) {
        refs.push_back({VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_UNDEFINED});
        continue;
      }
      targets.push_back(s.image(VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R32G32B32A32_SFLOAT, 4, 4, 1, 1,
                                VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, false));
      targetIndex.push_back(i);
      VkAttachmentDescription a{};
      a.format = VK_FORMAT_R32G32B32A32_SFLOAT;
      a.samples = VK_SAMPLE_COUNT_1_BIT;
      // Pixels the draw does not cover keep the clear value, so they read back as zeros.
      a.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
      a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
      a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
      a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
      a.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
      // The render pass itself leaves the image in the layout that the readback copy names.
      a.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
      refs.push_back({static_cast<u32>(attachments.size()), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
      attachments.push_back(a);
    }
    while (!refs.empty() && refs.back().attachment == VK_ATTACHMENT_UNUSED) refs.pop_back();
    // Colour attachments only. As there is no depth or stencil attachment, the pipeline below can
    // leave out its depth state.
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = static_cast<u32>(refs.size());
    subpass.pColorAttachments = refs.data();
    VkRenderPassCreateInfo rpInfo{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    rpInfo.attachmentCount = static_cast<u32>(attachments.size());
    rpInfo.pAttachments = attachments.data();
    rpInfo.subpassCount = 1;
    rpInfo.pSubpasses = &subpass;
    VkRenderPass renderPass;
    s.check(vkCreateRenderPass(dev, &rpInfo, nullptr, &renderPass), "vkCreateRenderPass");
    s.cleanup.push_back([&s, renderPass] { vkDestroyRenderPass(s.device, renderPass, nullptr); });
    std::vector<VkImageView> views;
    for (auto& t : targets) views.push_back(t.view);
    VkFramebufferCreateInfo fbInfo{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    fbInfo.renderPass = renderPass;
    fbInfo.attachmentCount = static_cast<u32>(views.size());
    fbInfo.pAttachments = views.data();
    // The size of 4 by 4 is repeated in the target images, the viewport, the scissor, the copy
    // extent and the readback size; they have to change together.
    fbInfo.width = fbInfo.height = 4;
    fbInfo.layers = 1;
    VkFramebuffer framebuffer;
    s.check(vkCreateFramebuffer(dev, &fbInfo, nullptr, &framebuffer), "vkCreateFramebuffer");
    s.cleanup.push_back([&s, framebuffer] { vkDestroyFramebuffer(s.device, framebuffer, nullptr); });

    // The pipeline.
    std::vector<VkPipelineShaderStageCreateInfo> shaderStages;
    // Compiles one stage and appends it to the pipeline. A compile error throws from here and ends
    // the draw with the shader source in result.error.
    auto addStage = [&](const std::string& glsl, u32 stage, VkShaderStageFlagBits flag) {
      VkPipelineShaderStageCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
      info.stage = flag;
      info.module = s.module(glsl, stage);
      info.pName = "main";
      shaderStages.push_back(info);
    };
    addStage(d.vs.glsl, 0, VK_SHADER_STAGE_VERTEX_BIT);
    if (d.hasGeometry) addStage(d.gs.glsl, 2, VK_SHADER_STAGE_GEOMETRY_BIT);
    if (d.hasFragment) addStage(d.fs.glsl, 1, VK_SHADER_STAGE_FRAGMENT_BIT);
    VkVertexInputBindingDescription binding{0, d.vertexStride, VK_VERTEX_INPUT_RATE_VERTEX};
    std::vector<VkVertexInputAttributeDescription> attrs;
    for (const auto& a : d.attributes) attrs.push_back({a.location, 0, static_cast<VkFormat>(a.vkFormat), a.offset});
    VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    // All attributes come from binding 0, interleaved at the given stride. Without attributes the
    // vertex input stays empty and no vertex buffer is bound, which suits shaders that work from
    // gl_VertexIndex alone.
    if (!attrs.empty()) {
      vertexInput.vertexBindingDescriptionCount = 1;
      vertexInput.pVertexBindingDescriptions = &binding;
      vertexInput.vertexAttributeDescriptionCount = static_cast<u32>(attrs.size());
      vertexInput.pVertexAttributeDescriptions = attrs.data();
    }
    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = static_cast<VkPrimitiveTopology>(d.topology);
    VkViewport viewport{0, 0, 4, 4, 0, 1};
    VkRect2D scissor{{0, 0}, {4, 4}};
    VkPipelineViewportStateCreateInfo viewportState{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewportState.viewportCount = 1;
    viewportState.pViewports = &viewport;
    viewportState.scissorCount = 1;
    viewportState.pScissors = &scissor;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    // Without a pixel shader nothing is rasterized. Such a draw is useful for what the earlier
    // stages write to the storage buffer.
    raster.rasterizerDiscardEnable = d.hasFragment ? VK_FALSE : VK_TRUE;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // Both windings are drawn, so a test need not care about the order of its vertices.
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // One entry per colour slot, unused ones included, since the count must equal that of the
    // subpass. Blending stays off, so shader outputs reach the targets unchanged.
    std::vector<VkPipelineColorBlendAttachmentState> blends(refs.size());
    for (auto& b : blends) b.colorWriteMask = 0xF;
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = static_cast<u32>(blends.size());
    blend.pAttachments = blends.data();
    VkGraphicsPipelineCreateInfo pipeInfo{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    pipeInfo.stageCount = static_cast<u32>(shaderStages.size());
    pipeInfo.pStages = shaderStages.data();
    pipeInfo.pVertexInputState = &vertexInput;
    pipeInfo.pInputAssemblyState = &assembly;
    pipeInfo.pViewportState = &viewportState;
    pipeInfo.pRasterizationState = &raster;
    pipeInfo.pMultisampleState = &multisample;
    pipeInfo.pColorBlendState = &blend;
    pipeInfo.layout = pipelineLayout;
    pipeInfo.renderPass = renderPass;
    VkPipeline pipeline;
    s.check(vkCreateGraphicsPipelines(dev, VK_NULL_HANDLE, 1, &pipeInfo, nullptr, &pipeline), "vkCreateGraphicsPipelines");
    s.cleanup.push_back([&s, pipeline] { vkDestroyPipeline(s.device, pipeline, nullptr); });

    State::Buffer vertices{};
    if (!attrs.empty()) vertices = s.buffer(static_cast<u32>(d.vertexData.size()), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, d.vertexData.data());
    // Clear values are looked up by attachment number, not by colour slot, so there is one for
    // each packed attachment.
    std::vector<VkClearValue> clears(attachments.size());
    for (auto& c : clears) c.color = {{0, 0, 0, 0}};
    VkRenderPassBeginInfo rpBegin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    rpBegin.renderPass = renderPass;
    rpBegin.framebuffer = framebuffer;
    rpBegin.renderArea = scissor;
    rpBegin.clearValueCount = static_cast<u32>(clears.size());
    rpBegin.pClearValues = clears.data();
    vkCmdBeginRenderPass(cb, &rpBegin, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    // Binds the three sets from set 0 upwards, matching the order of the pipeline layout.
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelineLayout, 0, 3, sets, 0, nullptr);
    if (vertices.buffer) {
      VkDeviceSize offset = 0;
      vkCmdBindVertexBuffers(cb, 0, 1, &vertices.buffer, &offset);
    }
    vkCmdDraw(cb, d.vertexCount, 1, 0, 0);
    vkCmdEndRenderPass(cb);
    std::vector<State::Buffer> readbacks;
    for (auto& t : targets) {
      // Sixteen pixels of four floats make 256 bytes, which are the 64 floats copied out per
      // target at the end.
      readbacks.push_back(s.buffer(4 * 4 * 16, VK_BUFFER_USAGE_TRANSFER_DST_BIT));
      VkBufferImageCopy copy{};
      copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      copy.imageExtent = {4, 4, 1};
      vkCmdCopyImageToBuffer(cb, t.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readbacks.back().buffer, 1, &copy);
    }
    // Coherent memory does away with explicit cache calls but not with this dependency: copies and
    // shader writes must be made available to the host before it reads them.
    VkMemoryBarrier hostRead{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    hostRead.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    hostRead.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &hostRead, 0, nullptr, 0, nullptr);
    s.check(vkEndCommandBuffer(cb), "vkEndCommandBuffer");
    VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkFence fence;
    s.check(vkCreateFence(dev, &fenceInfo, nullptr, &fence), "vkCreateFence");
    s.cleanup.push_back([&s, fence] { vkDestroyFence(s.device, fence, nullptr); });
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    s.check(vkQueueSubmit(s.queue, 1, &submit, fence), "vkQueueSubmit");
    // Waits without a time limit. Reading the mapped buffers earlier could show unfinished
    // results.
    s.check(vkWaitForFences(dev, 1, &fence, VK_TRUE, UINT64_MAX), "vkWaitForFences");
    for (size_t i = 0; i < targets.size(); i++) {
      // Readbacks are in the order of the packed targets, and targetIndex restores the slot. With
      // mask 0b101 the second readback goes to result.targets[2].
      const float* p = static_cast<const float*>(readbacks[i].mapped);
      result.targets[targetIndex[i]].assign(p, p + 64);
    }
    if (storage.buffer) {
      const u8* p = static_cast<const u8*>(storage.mapped);
      // Copies the requested byte count, not the buffer's rounded size: a request for 4 bytes
      // returns 4 although the buffer holds 16.
      result.storage.assign(p, p + d.storageBufferBytes);
    }
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  // Runs after errors as well. If something threw once the work was submitted, the GPU could still
  // be using the objects about to be destroyed.
  if (dev) vkDeviceWaitIdle(dev);
  // Newest first, so that views go before their images and the pipeline before its layout. The
  // list is then emptied, or the next draw would destroy the same handles again.
  for (auto it = s.cleanup.rbegin(); it != s.cleanup.rend(); ++it) (*it)();
  s.cleanup.clear();
  return result;
}
}  // namespace ks::test
