#include "core/startup/startup.h"

#include <filesystem>
#include <system_error>

#include "core/guest_memory.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/startup/arguments.h"
#include "core/version.h"
#include "ui/apply_settings.h"

namespace ks {
int kestrel_main(int argc, char** argv) {
  log::info("Kestrel {}", kVersion);
  if (!parse_arguments(argc, argv)) return 1;

  const auto rpx_path = paths().game / "code" / "ostra.rpx";
  std::error_code ec;
  if (!std::filesystem::exists(rpx_path, ec)) {
    if (ec) log::fatal("Cannot read {}: {}", rpx_path.string(), ec.message());
    log::fatal("{} not found. Point --game at the folder that contains code/, content/ and meta/.",
               rpx_path.string());
  }
  mem::reserve_guest_memory();
  settings::apply();
  return 0;
}
}  // namespace ks
