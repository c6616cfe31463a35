#pragma once
// What the harnesses share: a data folder of their own (HOME points into a
// temporary folder), the input as text or bytes, and the target macro.
//
// A harness is VANTREL_FUZZ_TARGET(name) { body over data and size }. In the
// fuzzer build that is libFuzzer's entry point; built into the tests with
// VANTREL_FUZZ_REPLAY it registers under its name, so the ordinary test run
// replays the inputs kept in tests/data/fuzz/<name>.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantrel::fuzz {

using Target = int (*)(const uint8_t* data, size_t size);

inline std::map<std::string, Target>& targets() {
  static std::map<std::string, Target> all;
  return all;
}

inline bool register_target(const char* name, Target target) {
  targets()[name] = target;
  return true;
}

// Set on every call: the replaying test puts HOME back after each input.
inline const QString& home() {
  static QTemporaryDir dir;
  static const QString path = dir.path();
  qputenv("HOME", path.toUtf8());
  QDir().mkpath(path + QStringLiteral("/.vantrel"));
  return path;
}

// Some readers ask the application for its folder.
inline void ensure_app() {
  static int argc = 1;
  static char name[] = "vantrel_fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)app;
  (void)home();
}

inline std::string_view text_of(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline QByteArray bytes_of(const uint8_t* data, size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

inline void write_file(const QString& path, const uint8_t* data, size_t size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
  f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
}

// A broken promise of the code under test: a crash for the fuzzer, a
// failure for the replaying test.
inline void check(bool holds) {
  if (holds) return;
#ifdef VANTREL_FUZZ_REPLAY
  throw std::logic_error("a fuzz check failed");
#else
  std::abort();
#endif
}

}  // namespace vantrel::fuzz

#ifdef VANTREL_FUZZ_REPLAY
#define VANTREL_FUZZ_TARGET(name)                                 \
  static int name##_one_input(const uint8_t* data, size_t size);  \
  [[maybe_unused]] static const bool name##_registered =          \
      ::vantrel::fuzz::register_target(#name, &name##_one_input); \
  static int name##_one_input(const uint8_t* data, size_t size)
#else
#define VANTREL_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#endif
