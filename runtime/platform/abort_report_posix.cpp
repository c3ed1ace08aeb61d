#include "platform/abort_report.h"

namespace ks::platform {
// The signal's own end: death tests that expect SIGABRT, the sanitizers and core files rely on it.
void report_aborts(AbortReporter) {}
}  // namespace ks::platform
