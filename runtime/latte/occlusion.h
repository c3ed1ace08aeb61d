// Occlusion queries: guest queries may overlap, the renderer's are counted one at a time.
// The command stream is cut into segments at every begin and end; one renderer query counts
// each segment and its count goes to every guest query whose lifetime covers it. A guest
// query's result is written once it has ended and every segment up to its end is counted.
// GPU thread only.
#pragma once
#include "base/types.h"

void LatteOcclusion_InitModule();
void LatteOcclusion_Begin(u32 address);
void LatteOcclusion_End(u32 address);
void LatteOcclusion_ProcessFinished();
void LatteOcclusion_WaitForAll();
void LatteOcclusion_EndFrame();
// For tests: listed guest queries and uncollected renderer queries; forgets them all.
u32 LatteOcclusion_GuestQueryCount();
u32 LatteOcclusion_HostQueryCount();
void LatteOcclusion_Reset();
