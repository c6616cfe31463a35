// The public messages built alone, as the window builds them but with no
// window: the real store, a bar and label of the test's own, and the real
// request against the local peer.
#include "ui/notices/public_messages.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "core/general_settings.h"
#include "storage/sqlite_store.h"
#include "support/local_peer.h"
#include "support/temp_store.h"

namespace vantrel {
namespace public_messages_alone_test {

class PublicMessagesAlone : public test::TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    label = new QLabel(&bar);
    PublicMessages::Dependencies d{*store};
    d.parent = &owner;
    d.track_worker = [this](QThread* thread, const std::string& slot) {
      workers.emplace_back(thread);
      worker_slots.push_back(slot);
    };
    d.bar = [this]() -> QWidget* { return &bar; };
    d.label = [this]() -> QLabel* { return label; };
    messages = std::make_unique<PublicMessages>(std::move(d));
    messages->set_site_base_provider([this] { return peer.base_url(); });
  }
  void TearDown() override {
    // The owner waits for its workers before it lets the messages go.
    for (const QPointer<QThread>& thread : workers)
      if (thread) thread->wait(10000);
    messages.reset();
    TempStoreTest::TearDown();
  }

  test::LocalPeer peer;
  QObject owner;
  QWidget bar;
  QLabel* label = nullptr;
  std::vector<QPointer<QThread>> workers;
  std::vector<std::string> worker_slots;
  std::unique_ptr<PublicMessages> messages;
};

TEST_F(PublicMessagesAlone, TheCurrentMessagesOfThePeerShowInTheOwnersBar) {
  peer.set_public_messages(
      Json::array({Json{{"id", 1}, {"text", "Maintenance tonight"}},
                   Json{{"id", 2}, {"text", "old news"}, {"expire_date", "2000-01-01"}}}));
  ASSERT_TRUE(general_settings::set_desktop_token(*store, peer.token()).ok);
  bar.hide();
  messages->_check_public_messages();
  ASSERT_EQ(worker_slots, std::vector<std::string>{PublicMessages::WORKER_SLOT});
  ASSERT_TRUE(workers.front());
  EXPECT_EQ(workers.front()->parent(), &owner);
  QTRY_VERIFY_WITH_TIMEOUT(!bar.isHidden(), 10000);
  EXPECT_TRUE(label->text().contains("Maintenance tonight")) << label->text().toStdString();
  EXPECT_FALSE(label->text().contains("old news"));

  // Without a token nothing is asked and the bar goes.
  ASSERT_TRUE(general_settings::set_desktop_token(*store, "").ok);
  messages->_check_public_messages();
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(worker_slots.size(), 1u);
}

}  // namespace public_messages_alone_test
}  // namespace vantrel
