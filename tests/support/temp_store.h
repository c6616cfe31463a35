#pragma once
// A test case with a data folder of its own (HOME moved to a temporary
// folder) and a store on a fresh database file inside it. The published
// runtime profile is unset for the case and put back afterwards.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

#include "core/config.h"
#include "storage/sqlite_store.h"
#include "support/scoped_env.h"

namespace vantrel::test {

class TempStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    store = std::make_unique<CandleStore>(config::db_file());
  }
  void TearDown() override { store.reset(); }

  QString home_path() const { return home_.path(); }

  std::unique_ptr<CandleStore> store;

 private:
  QTemporaryDir home_;
  ScopedEnv home_env_{"HOME", home_.path().toStdString()};
  ScopedEnv profile_env_{"VANTREL_RUNTIME_PROFILE_JSON", std::nullopt};
};

}  // namespace vantrel::test
