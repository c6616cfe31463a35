// The trade-accounts dialog as the window opens it: the Trade Accounts
// menu's demo entry runs the real dialog through the window's opener, on a
// real store in a temporary HOME with the local peer as the site.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTableWidget>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

#include "core/config.h"
#include "core/general_settings.h"
#include "storage/sqlite_store.h"
#include "support/local_peer.h"
#include "support/message_box_answerer.h"
#include "support/modal_script.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"
#include "ui/accounts/trade_accounts_dock.h"
#include "ui/common/shell_widgets.h"
#include "ui/dialogs/trade_accounts_dialog.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/servers/data_servers.h"
#include "ui/servers/server_panel.h"
#include "ui/shell/theme.h"

namespace vantrel {
namespace trade_accounts_dialog_window_test {

using test::BoxAnswerer;
using test::LocalPeer;
using test::ModalScript;
using test::PeerFault;
namespace PeerSurface = test::PeerSurface;

// Drives the trade-accounts dialog inside a real MainWindow, with the local peer answering as the
// site. Two tests trigger the menu entry, which blocks in a modal loop, so their clicks are laid
// out beforehand in a ModalScript; the third builds the dialog itself to take pictures. What a
// fetch leaves behind is read back from the dock, the store's cache and the window's selected
// account. Message boxes are collected by a BoxAnswerer, and the length of its seen list tells a
// test that a fetch has ended.
constexpr const char* kToken = "VANTREL-accounts-window";

// The 700 ms delay has to outlast the checks made right after Escape, which expect the worker to
// be still running, yet stay far below the ten-second wait for the result.
LocalPeer::Options peer_options() {
  LocalPeer::Options o;
  o.token = kToken;
  o.slow_ms = 700;
  return o;
}

class TradeAccountsThroughTheWindow : public test::TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    ASSERT_TRUE(site.listening());
    // The peer got the same token from peer_options, so the store and the site agree on it.
    ASSERT_TRUE(general_settings::set_desktop_token(*store, kToken).ok);
    // Served with 2002 first and a name for 1001 alone. Later checks can then tell sorting from
    // mere copying: the cache must read 1001, 2002, and the unnamed account must show a built
    // label.
    site.set_demo_accounts(Json::array({Json{{"account_no", "2002"}}, Json{{"account_no", "1001"}, {"name", "Main demo"}}}));
    MainWindow::Options options;
    options.start_collaborators = false;
    window = std::make_unique<MainWindow>(*store, options);
  }
  void TearDown() override {
    // The window was built on *store, so it goes before the base fixture takes down its part.
    window.reset();
    TempStoreTest::TearDown();
  }
  QAction* demo_entry() {
    for (QAction* action : window->menus().trade_accounts_menu()->actions())
      if (action->text() == QString::fromUtf8("Vantrel – Demo Account")) return action;
    return nullptr;
  }
  TradeAccountsDialog* open_dialog() {
    // Null when no modal widget is active or when the active one is another type, such as a
    // message box.
    return qobject_cast<TradeAccountsDialog*>(QApplication::activeModalWidget());
  }
  std::vector<std::string> dock_demo_rows() {
    std::vector<std::string> out;
    for (QTreeWidgetItem* item : window->accounts_dock()._trade_accounts_dock_leaf_items())
      if (trade_accounts_dock_row(item).kind == "demo-account") out.push_back(item->text(0).toStdString());
    return out;
  }
  std::vector<std::string> cached_numbers() {
    std::vector<std::string> out;
    // A record without a number becomes an empty string, so it shows up as a mismatch in the
    // comparison.
    for (const Json& record : store->list_demo_accounts_cache(Json(500)))
      out.push_back(record.value("account_no", std::string()));
    return out;
  }
  LocalPeer site{peer_options()};
  // Declared after site because its initializer asks site for the address, and before window, so
  // that on destruction the override outlives the window.
  test::ScopedEnv override_env{config::SITE_BASE_OVERRIDE_ENV, site.base_url()};
  std::unique_ptr<MainWindow> window;
};

TEST_F(TradeAccountsThroughTheWindow, TheDemoEntryFetchesAndSelectsAnAccount) {
  QAction* entry = demo_entry();
  ASSERT_NE(entry, nullptr);
  const QString title_before = window->windowTitle();
  BoxAnswerer boxes;
  // A QPointer turns null when the dialog is deleted, which is how the last check sees it go.
  QPointer<TradeAccountsDialog> dialog;
  int tab_when_open = -1;
  ModalScript script({
      [&] {
        dialog = open_dialog();
        if (!dialog) return false;
        tab_when_open = dialog->tabs()->currentIndex();
        QTest::mouseClick(dialog->demo_fetch_button(), Qt::LeftButton);
        return true;
      },
      [&] { return boxes.seen.size() == 1 && dialog && dialog->demo_fetch_button()->isEnabled(); },
      [&] {
        // The message box was modal over the dialog, so this holds only once the box is gone and
        // the dialog is the active modal widget again.
        if (open_dialog() != dialog) return false;
        // Row 0 is account 1001 although the site sent 2002 first, as the selected key below
        // confirms.
        dialog->demo_list()->setCurrentRow(0);
        QTest::mouseClick(dialog->demo_select_button(), Qt::LeftButton);
        return true;
      },
  });
  entry->trigger();  // runs the dialog modally until the script selects
  ASSERT_TRUE(script.done()) << "stopped at step " << script.at();
  EXPECT_EQ(tab_when_open, TRADE_ACCOUNTS_TAB_DEMO);
  EXPECT_EQ(boxes.seen[0].text, "Demo accounts fetched successfully.");
  EXPECT_EQ(window->persisted_trade_account().key, "vantrel:demo:1001");
  EXPECT_EQ(window->selected_trade_account().key, "vantrel:demo:1001");
  EXPECT_NE(title_before, window->windowTitle());
  EXPECT_EQ(window->windowTitle(), "1001 / Vantrel Demo / Demo -> Connected");
  EXPECT_EQ(dock_demo_rows(), (std::vector<std::string>{"Main demo", "vTl-Demo-2002"}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 5000)) << "the closed dialog goes";
}

// The user closes the dialog while the site is slow: the fetch still lands
// in the cache and the Accounts dock, and the dialog goes afterwards.
TEST_F(TradeAccountsThroughTheWindow, ADialogClosedDuringAFetchStillWritesItsResult) {
  site.set_fault(PeerFault::Slow, PeerSurface::Site);
  BoxAnswerer boxes;
  QPointer<TradeAccountsDialog> dialog;
  QPointer<QThread> worker;
  ModalScript script({[&] {
    dialog = open_dialog();
    if (!dialog) return false;
    QTest::mouseClick(dialog->demo_fetch_button(), Qt::LeftButton);
    // Taken before Escape, while the dialog is certain to be there to ask.
    worker = dialog->demo_fetch_worker();
    QTest::keyClick(dialog, Qt::Key_Escape);
    return true;
  }});
  demo_entry()->trigger();
  ASSERT_TRUE(script.done());
  ASSERT_TRUE(dialog) << "kept hidden while the fetch runs";
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  ASSERT_TRUE(worker);
  EXPECT_TRUE(worker->isRunning());
  // No rows yet shows the result has not landed, so the rows found later were written after the
  // dialog closed.
  EXPECT_TRUE(dock_demo_rows().empty());

  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.seen.size() == 1; }, 10000));
  EXPECT_EQ(cached_numbers(), (std::vector<std::string>{"1001", "2002"}));
  EXPECT_EQ(dock_demo_rows(), (std::vector<std::string>{"Main demo", "vTl-Demo-2002"}))
      << "accounts_changed refreshed the window";
  // Both pointers must clear: the hidden dialog and its worker are each deleted once the fetch is
  // over.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog && !worker; }, 5000));
  EXPECT_EQ(window->persisted_trade_account().key, "vantrel:data-only") << "nothing was selected";
}

// Screenshots of the dialog after a fetch and of the server panel over the
// window, in both themes, under build/screenshots.
TEST_F(TradeAccountsThroughTheWindow, ScreenshotsOfTheDialogAndThePanel) {
  const QString out = QString::fromUtf8(VANTREL_BINARY_DIR) + QStringLiteral("/screenshots");
  ASSERT_TRUE(QDir().mkpath(out));
  for (const char* mode : {"dark", "light"}) {
    SCOPED_TRACE(mode);
    // Applied before the panel and the dialog are shown, so both pictures are taken in this theme.
    window->theme_family().apply_theme(mode);
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    auto* panel = qobject_cast<ServerPanel*>(window->shell_widgets().server_panel.data());
    ASSERT_NE(panel, nullptr);
    window->data_servers()._toggle_server_panel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->table()->rowCount() == 1; }, 10000));
    panel->set_active_base_url(site.base_url());
    QTest::qWait(100);
    const QString panel_path = out + QStringLiteral("/server_panel_%1.png").arg(QLatin1String(mode));
    ASSERT_TRUE(panel->grab().save(panel_path));
    // Closes the panel again, so that the toggle at the start of the light pass opens it.
    window->data_servers()._toggle_server_panel();

    // Shown without exec, so the test keeps control. It lives for one pass and is destroyed before
    // the window that is its parent.
    TradeAccountsDialog dialog(*store, window.get(), "demo", true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // A new answerer for each pass starts the count at zero, so one seen box means this pass's
    // fetch.
    BoxAnswerer boxes;
    QTest::mouseClick(dialog.demo_fetch_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.seen.size() == 1 && dialog.demo_fetch_button()->isEnabled(); },
                                10000));
    QTest::qWait(100);
    const QString dialog_path = out + QStringLiteral("/trade_accounts_dialog_%1.png").arg(QLatin1String(mode));
    ASSERT_TRUE(dialog.grab().save(dialog_path));
    EXPECT_GT(QFileInfo(dialog_path).size(), 0);
  }
}

}  // namespace trade_accounts_dialog_window_test
}  // namespace vantrel
