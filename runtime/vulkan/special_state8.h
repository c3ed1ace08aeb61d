// The draw that clears every cached texture at the depth buffer's address (special state 8).
#pragma once
#include "base/types.h"

void LatteDraw_ClearForSpecialState8();
// One component of ALU constant 0 (raw float bits): quantised to 8 bits, returned in 0..1.
float SpecialState8_ColorComponent(u32 bits);
