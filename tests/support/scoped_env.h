#pragma once
// Sets or unsets one environment variable for a test's scope and puts the
// old value back afterwards.
#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <string>

namespace vantrel::test {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
    apply(value ? std::optional<QByteArray>(QByteArray::fromStdString(*value)) : std::nullopt);
  }
  ~ScopedEnv() { apply(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void apply(const std::optional<QByteArray>& value) {
    if (value) {
      qputenv(name_, *value);
    } else {
      qunsetenv(name_);
    }
  }
  const char* name_;
  std::optional<QByteArray> old_;
};

}  // namespace vantrel::test
