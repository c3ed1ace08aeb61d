/*
 * Turns the boot images into overlay textures and shows them while a loading loop runs on the
 * calling thread. The file bytes are decoded to RGB and handed to the renderer, and the resulting
 * texture pointers are passed to the loop by the caller. Between steps the loop draws the TV
 * image, then the pad image, and presents both. A null texture is accepted and leaves its
 * background empty, so a missing image does not stop loading.
 */
#include "shaders/boot_screen.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstring>

#include "host/lib_support.h"
#include "latte/overlay_hooks.h"
#include "latte/renderer.h"
#include "shaders/shader_cache.h"

std::function<u64()> g_bootScreenClock;

namespace {
constexpr u64 kRedrawInterval = 50000000;  // ns

u64 now() {
  if (g_bootScreenClock) return g_bootScreenClock();
  return u64(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                 .count());
}

bool stop_requested() {
  const ShaderCacheBackend& backend = LatteShaderCache_Backend();
  // With no callback installed, nothing ever asks for a stop.
  return backend.stopRequested && backend.stopRequested();
}
}  // namespace

bool TgaImage_Decode(const std::vector<u8>& file, TgaImage& image) {
  if (file.size() < 19) return false;
  image.imageType = file[2];
  if (image.imageType != 2 && image.imageType != 3) return false;
  // Sizes are little-endian, and values from 0x8000 up turn negative here, so the size check below
  // refuses them too.
  image.width = s16(file[12] | (file[13] << 8));
  image.height = s16(file[14] | (file[15] << 8));
  image.bitsPerPixel = file[16];
  if (image.bitsPerPixel < 24 || image.bitsPerPixel > 31) return false;
  // Zero or negative sizes are refused; 16-bit sizes keep the product far from overflowing.
  if (image.width <= 0 || image.height <= 0) return false;
  const u64 pixelBytes = u64(image.width) * u64(image.height) * 3;
  if (file.size() <= 18 + pixelBytes) return false;
  image.rgb.assign(file.begin() + 18, file.begin() + 18 + std::ptrdiff_t(pixelBytes));
  // TGA stores pixels as blue, green, red; swapping the first and third byte gives RGB.
  for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) std::swap(image.rgb[i], image.rgb[i + 2]);
  return true;
}

void LatteShaderCache_BootMargins(float dw, float dh, float w, float h, float& mx, float& my) {
  // Compares the height the image would have at full display width with the real height. A
  // 1280x720 image on 2560x1080 would need 1440, so it gets side bars of 320; on 1920x1200 it
  // needs 1080 and gets bars of 60 above and below.
  if (dw * h / w > dh) {
    mx = (dw - dh * w / h) / 2;
    my = 0;
  } else {
    mx = 0;
    my = (dh - dw * h / w) / 2;
  }
}

void* LatteShaderCache_LoadBootTexture(bool tv) {
  const std::string path =
      fmt::format("{}/meta/{}", lib_bridge::game_path_utf8(0), tv ? "bootTvTex.tga" : "bootDRCTex.tga");
  s32 error = 0;
  lib_bridge::HostFile* file = lib_bridge::open_read(path.c_str(), 5, error);
  if (!file) return nullptr;
  std::vector<u8> bytes(lib_bridge::file_size(file));
  // An empty file or a short read counts as a failure, and the file is closed before either is
  // acted on.
  const bool read = !bytes.empty() && lib_bridge::read_file(file, bytes.data(), u32(bytes.size())) == bytes.size();
  lib_bridge::close_file(file);
  TgaImage image;
  if (!read || !TgaImage_Decode(bytes, image) || !g_renderer) return nullptr;
  const int size[2] = {image.width, image.height};
  return g_renderer->CreateOverlayTextureRGB(image.rgb, size);
}

void LatteShaderCache_DrawBootBackground(void* texture, float referenceWidth, float referenceHeight) {
  // A renderer whose overlay opened no ImGui frame gets nothing drawn.
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (!context || !context->WithinFrameScope) return;
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
  ImGui::SetNextWindowSize(io.DisplaySize, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  if (ImGui::Begin("Background texture", nullptr, 0xC316F) && texture) {
    float mx = 0, my = 0;
    const float dw = io.DisplaySize.x, dh = io.DisplaySize.y;
    LatteShaderCache_BootMargins(dw, dh, referenceWidth, referenceHeight, mx, my);
    // The vertical texture coordinates are reversed because the rows are still in file order,
    // which for TGA normally starts at the bottom.
    ImGui::GetWindowDrawList()->AddImage(texture, ImVec2(mx, my), ImVec2(dw - mx, dh - my), ImVec2(0, 1),
                                         ImVec2(1, 0));
  }
  // ImGui requires End whatever Begin returned, and the pop count must match the two pushes above.
  ImGui::End();
  ImGui::PopStyleVar(2);
}

// A stop is checked before the first step and after each one, so a pending stop runs no step at
// all. A step is never interrupted, and a long one delays the redraw.
void LatteShaderCache_RunBootScreen(const std::function<bool()>& step, void* tvTexture, void* padTexture) {
  // Counting from entry means that loading which ends within the first interval draws nothing.
  u64 remembered = now();
  if (stop_requested()) return;
  while (step()) {
    if (now() - remembered >= kRedrawInterval && g_renderer) {
      // The overlays' font sizes for this window, so the font cache has them built once the
      // game's first frames draw text.
      const LatteOverlayHooks& hooks = LatteOverlay_Hooks();
      if (hooks.pixel_size && hooks.font_request) {
        s32 width = 0, height = 0;
        hooks.pixel_size(width, height);
        // A window 720 high requests sizes 22.5 and 15.
        hooks.font_request(static_cast<float>(height) * 0.03125f);
        hooks.font_request(static_cast<float>(height) / 48.0f);
      }
      g_renderer->AcquireSwapImage(true);
      if (g_renderer->BeginOverlay(true)) {
        LatteShaderCache_DrawBootBackground(tvTexture, 1280, 720);
        g_renderer->EndOverlay();
        // Just a drawn TV overlay restarts the interval; if it could not begin, the next step
        // tries again.
        remembered = now();
      }
      g_renderer->AcquireSwapImage(false);
      if (g_renderer->BeginOverlay(false)) {
        LatteShaderCache_DrawBootBackground(padTexture, 854, 480);
        g_renderer->EndOverlay();
      }
      g_renderer->PresentFrame(true, true);
    }
    if (stop_requested()) return;
  }
}
