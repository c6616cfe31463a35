#pragma once
// A test case with a data folder of its own: HOME moved to a temporary
// folder for the case and put back afterwards.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/config.h"
#include "support/scoped_env.h"

namespace vantrel::test {

class TempHomeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(home_.isValid()); }
  QString home_path() const { return home_.path(); }

 private:
  QTemporaryDir home_;
  ScopedEnv home_env_{"HOME", home_.path().toStdString()};
};

}  // namespace vantrel::test
