#pragma once
// `vantrel --runtime-selftest`: proves that the shipped program finds every
// native library it needs on a clean machine. It runs before anything else
// (no store, no Qt application), records the build edition and features and
// the embedded release metadata, checks each library in a fixed order, writes
// a JSON report and answers the exit code: 0 all passed, 2 a check failed,
// 3 the report could not be written.
//
// Libraries are reported under their own names: "sqlite3" (first, or second
// with the order "mt5-first"), "MetaTrader5", "zlib", "libzip", "QtCore",
// "QtGui", "QtWidgets", the plotting layer when the build has it, and
// "QtWebSockets"; with the journal feature on, "ffmpeg" last. The MetaTrader
// 5 terminal library does not exist on this platform: its entry says so
// (`available` false) without failing the run. ffmpeg is optional as well.
#include "core/json.h"

namespace vantrel::bootstrap {

inline constexpr const char* RUNTIME_SELFTEST_SWITCH = "--runtime-selftest";
inline constexpr const char* RUNTIME_SELFTEST_OUTPUT_ENV = "VANTREL_RUNTIME_SELFTEST_OUTPUT";
inline constexpr const char* RUNTIME_SELFTEST_ORDER_ENV = "VANTREL_RUNTIME_SELFTEST_ORDER";
inline constexpr const char* RUNTIME_SELFTEST_DEFAULT_ORDER = "default";
inline constexpr const char* RUNTIME_SELFTEST_REPORT_NAME = "runtime_selftest.json";

inline constexpr int RUNTIME_SELFTEST_EXIT_OK = 0;
inline constexpr int RUNTIME_SELFTEST_EXIT_FAILED_CHECK = 2;
inline constexpr int RUNTIME_SELFTEST_EXIT_NOT_WRITTEN = 3;

// The report as written; never throws.
Json build_runtime_selftest_report();
// Builds and writes the report; the process exit code.
int run_runtime_selftest();

}  // namespace vantrel::bootstrap
