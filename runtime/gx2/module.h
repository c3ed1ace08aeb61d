// The gx2 library module: registers every GX2 export through the bridge.
#pragma once

class COSModule;

namespace GX2 {
COSModule* GetCOSModule();
void RegisterSurfaceExports();
}  // namespace GX2
