/*
 * Defines the finished-frame count, which starts at zero.
 */
#include "latte/frame_counter.h"

std::atomic<u32> g_finished_frames{0};
