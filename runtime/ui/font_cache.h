// One ImGui font per whole pixel size, all in the renderer's shared atlas and all built from
// the UI font, plus the input of the window whose ImGui frame is about to start. GPU thread.
#pragma once

struct ImFont;

// Null on a miss: the size is queued and built before the next frame.
ImFont* FontCache_GetFont(float size);
// Before a frame starts, with the window's context current and the atlas unlocked.
void FontCache_BuildPending();
// With the atlas's destruction; the queue stays.
void FontCache_Clear();
// Right before ImGui::NewFrame of the TV window (true) or the GamePad view (false).
void Overlay_FeedImguiInput(bool mainWindow);
