// Uniform-block writes in the interpolated loop: the hook that writes every field of the
// game's uniform blocks itself, blended between the last two ticks; the camera capture other
// parts of the runtime read; camera cuts and the rebasing of camera-dependent matrices; the
// blends of the two object-matrix writers; and the developer output of that path.
#pragma once
#include <atomic>
#include <vector>

#include "base/game_module_abi.h"
#include "base/types.h"
#include "highfps/history.h"

namespace ks::fps60 {
void hook_ubo_write(GuestContext* ctx, u8* mem);

// [0..3] transforms, [4..7] parameters: interpolated, other source, per frame, new.
extern std::atomic<u32> uniform_write_counts[8];

u32 blend_parameter(u32 previous, u32 latest);
void capture_camera_matrix(u32 caller, u32 word_count, const f32* m);
// The last camera (out[0..15]) and projection (out[16..31]); false until both were seen.
bool camera_matrices(f32* out);

inline bool is_object_writer(u32 caller) { return caller == 0x027FBB0C || caller == 0x027FBB30; }
inline bool is_main_view_writer(u32 caller) { return caller - 0x027FD408u < 748u; }
// The callers of KS_60FPS_SKIPLR: hexadecimal numbers, each followed by one separator.
std::vector<u32> parse_skip_callers(const char* text);
bool skip_caller(u32 caller, bool transform);

// Camera cuts (fields of a cut tick are written unblended) and rebasing.
extern std::atomic<u32> cut_tick;
extern std::atomic<u32> pending_cut_frame;
void note_camera_cut(u32 frame);
void rewrite_after_cut(u32 frame);
// True when out holds the words to write; false to blend normally. `thread` identifies the
// guest thread (the camera block and projection of one thread belong together).
bool rebase_write(const void* thread, u32 caller, u32 destination, u32 frame, u32 tick, bool blend, u32 n,
                  bool have_previous, const Words& previous, const Words& written, Words& out);

struct Matrix4 {
  f64 m[16];
};
Matrix4 widen_matrix(const u32* words, u32 k);
Matrix4 multiply_matrix(const Matrix4& a, const Matrix4& b);
Matrix4 lerp_matrix(const Matrix4& a, const Matrix4& b);
bool affine_inverse(const Matrix4& a, Matrix4& out);
bool is_camera_cut(const u32* previous, const u32* current);

// The object-matrix writers' blend, keyed by where the object stands.
void blend_object_matrix(const void* thread, u32 caller, u32 destination, u32 stride, u32 components, u32 count,
                         u32 source, u32 field);

// Forget the cut, camera, block, object and capture state (tests only).
void clear_uniform_state();
void clear_camera_state();
void clear_object_state();
}  // namespace ks::fps60
