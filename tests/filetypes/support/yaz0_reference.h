// The reference Yaz0 encoder: same interface and bytes as yaz0EncodeBuffer.
#pragma once
#include <cstdint>

#include "filetypes/yaz0.h"

namespace yaz0_reference {
uint32_t referenceYaz0Encode(uint8_t* out, const uint8_t* in, uint32_t count, Yaz0Work& work);
}  // namespace yaz0_reference
