/*
 * Draws a table of recorded draws, one row for each draw that passes the two checkboxes above it,
 * and lets a row hide its mesh. The rows come from a local snapshot fetched anew on each call,
 * while the two filter flags persist between calls. Hiding works by mesh key and not by row, so
 * the choice carries over to later frames.
 */
#include <imgui.h>

#include <string>

#include "devtools/gpu/draw_capture.h"
#include "devtools/gpu/explorer.h"

namespace ks::explorer {
namespace {
bool g_hero_and_items = false;
bool g_skip_depth = true;
}  // namespace

void draw_draws_tab() {
  ImGui::Checkbox("Pell and items only", &g_hero_and_items);
  ImGui::SameLine();
  ImGui::Checkbox("skip depth-only", &g_skip_depth);
  std::vector<DrawRecord> draws;
  u32 frame = 0;
  snapshot_draws(draws, frame);
  ImGui::SameLine();
  ImGui::TextDisabled("frame %u: %zu draws", frame, draws.size());
  const ImVec2 outer(0, ImGui::GetContentRegionAvail().y - 4);
  constexpr ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp;
  // EndTable may only be called when BeginTable returned true, hence the early return for a
  // clipped table.
  if (!ImGui::BeginTable("draws", 9, flags, outer)) return;
  for (const char* h : {"#", "target", "mesh", "count", "blocks", "tex0", "kind", "copies", "hide"})
    ImGui::TableSetupColumn(h);
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableHeadersRow();
  for (const auto& d : draws) {
    if (g_hero_and_items && d.kind == 0) continue;
    if (g_skip_depth && d.depth_only) continue;
    // The key depends only on buffer size and count, so rows that agree in both share one hidden
    // state.
    const u32 key = mesh_key(d.vb_size, d.count);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::Text("%u", d.index);
    ImGui::TableNextColumn();
    ImGui::Text("%08X%s", d.target, d.depth_only ? " z" : "");
    ImGui::TableNextColumn();
    ImGui::Text("%08X", key);
    ImGui::TableNextColumn();
    // The suffix starts at two instances: count 36 with 4 instances reads "36 x4", with 0 or 1
    // just "36".
    const std::string inst = d.instances >= 2 ? " x" + std::to_string(d.instances) : "";
    ImGui::Text("%u%s", d.count, inst.c_str());
    ImGui::TableNextColumn();
    ImGui::Text("%X %X %X %X %X", d.uniform_sizes[0], d.uniform_sizes[1], d.uniform_sizes[2], d.uniform_sizes[3],
                d.uniform_sizes[4]);
    ImGui::TableNextColumn();
    ImGui::Text("%08X", d.tex0);
    ImGui::TableNextColumn();
    ImGui::Text("%s", draw_kind_name(d.kind));
    ImGui::TableNextColumn();
    if (d.copies != 0) ImGui::Text("%d", d.copies);
    ImGui::TableNextColumn();
    // The checkboxes all carry the label "##h"; the draw's index as ID keeps ImGui from treating
    // them as one widget.
    ImGui::PushID(static_cast<int>(d.index));
    bool hidden = is_draw_hidden(key);
    if (ImGui::Checkbox("##h", &hidden)) hide_draw(key, hidden);
    ImGui::PopID();
  }
  ImGui::EndTable();
}
}  // namespace ks::explorer
