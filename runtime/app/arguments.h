// The command line and environment turned into the process paths.
#pragma once

namespace ks {
// Fills ks::paths(); false when no usable game folder was found (the error line is written).
bool parse_arguments(int argc, char** argv);
}  // namespace ks
