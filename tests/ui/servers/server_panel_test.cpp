// The server panel on its own: link and ping texts, the active row, the
// selected base URL, the add row and its request, the scaling table, the
// theme and the placing over a parent partly off its screen.
#include "ui/servers/server_panel.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "support/temp_home.h"

namespace vantrel {
namespace server_panel_test {

// The entry carries a fixed non-empty host, so a row left with the default null round trip should
// show "-" for its ping and not "NA"; the ping table below has both cases. The default history
// holds one success, which is enough to keep the link column from reading "NA".
Json row(const char* name, const char* base, Json rtt = nullptr, Json hist = Json::array({true})) {
  return Json{{"name", name}, {"host", "h"}, {"base_url", base}, {"hist", hist}, {"rtt_ms", rtt}};
}

Json scale(double dock_content) {
  return Json{{"dockContentScale", dock_content}};
}

QString cell(const ServerPanel& panel, int r, int c) {
  const QTableWidgetItem* item = panel.table()->item(r, c);
  return item ? item->text() : QStringLiteral("<none>");
}

TEST(ServerPanelTexts, LinkBarsAndPing) {
  // The expected strings fix a window of the five newest entries, counted from the end of the
  // list. In the first row those are true, true, false, true, true, giving four bars although the
  // list holds five successes. The row with six successes and a final failure also gives four. No
  // success in the window, an empty list and a null history all give "NA".
  const std::pair<Json, std::string> histories[] = {
      {Json::array({true, false, true, true, false, true, true}), "||||"},
      {Json::array({false, false}), "NA"},
      {Json::array(), "NA"},
      {Json(), "NA"},
      {Json::array({true, true, true, true, true, true, false}), "||||"},
      {Json::array({true, true, true, true, true}), "|||||"},
  };
  for (const auto& [history, shown] : histories) EXPECT_EQ(server_link_bars(history), shown) << history;

  // A positive round trip wins even without a host, as the "7 ms" row shows. Otherwise the host
  // decides: with one the text is "-", and without one, or with a blank one, it is "NA". Halves
  // round to the even number, so 12.5 becomes 12 while 13.5 becomes 14.
  const std::pair<Json, std::string> pings[] = {
      {Json{{"rtt_ms", 12.5}, {"host", "a"}}, "12 ms"},
      {Json{{"rtt_ms", 13.5}, {"host", "a"}}, "14 ms"},
      {Json{{"rtt_ms", 7}}, "7 ms"},
      {Json{{"rtt_ms", 0}, {"host", "a"}}, "-"},
      {Json{{"rtt_ms", -3}, {"host", "a"}}, "-"},
      {Json{{"rtt_ms", nullptr}, {"host", "a"}}, "-"},
      {Json{{"host", "a"}}, "-"},
      {Json{{"rtt_ms", 0}}, "NA"},
      {Json{{"host", "  "}}, "NA"},
      {Json(), "NA"},
  };
  for (const auto& [server, shown] : pings) EXPECT_EQ(server_ping_text(server), shown) << server;
}

TEST(ServerPanelRows, TheActiveRowIsBoldAndMarked) {
  ServerPanel panel;
  EXPECT_EQ(panel.objectName(), "serverPanel");
  EXPECT_TRUE(panel.windowFlags() & Qt::FramelessWindowHint);
  ASSERT_EQ(panel.table()->columnCount(), 3);
  EXPECT_EQ(panel.table()->horizontalHeaderItem(1)->text(), "Ping");
  // The second entry has no name and takes the fallback "Server", and its 20.4 rounds to 20. The
  // third has an empty base URL on purpose: a plain comparison would match it against an empty
  // active URL, which must mark no row.
  panel.update_servers(Json::array({row("Alpha", "http://a:1"), row("", "http://b:2/", 20.4),
                                    row("Gamma", "", nullptr, Json::array({false}))}));
  ASSERT_EQ(panel.table()->rowCount(), 3);
  EXPECT_EQ(cell(panel, 1, 0), "Server");
  EXPECT_EQ(cell(panel, 1, 1), "20 ms");
  EXPECT_EQ(cell(panel, 2, 2), "NA");

  // Trailing slashes on either side still match; an empty active URL marks nothing.
  struct Case {
    const char* active;
    int marked;  // -1: none
  };
  for (const Case& c : {Case{"http://a:1/", 0}, Case{" http://b:2 ", 1}, Case{"", -1}, Case{"http://c", -1}}) {
    SCOPED_TRACE(c.active);
    panel.set_active_base_url(c.active);
    // Checking all three rows after each change also proves that the previous mark is taken off.
    // The mark has several parts that must move together: the dot before the name, the bold font
    // and the background brush.
    for (int r = 0; r < 3; ++r) {
      const bool marked = r == c.marked;
      EXPECT_EQ(cell(panel, r, 0).startsWith(QString::fromUtf8("\u25CF ")), marked) << r;
      EXPECT_EQ(panel.table()->item(r, 2)->font().bold(), marked) << r;
      EXPECT_EQ(panel.table()->item(r, 1)->background().style() != Qt::NoBrush, marked) << r;
    }
  }
  panel.set_active_base_url("http://a:1//");
  EXPECT_EQ(panel.active_base_url(), "http://a:1");
  EXPECT_EQ(cell(panel, 0, 0), QString::fromUtf8("\u25CF Alpha"));
  EXPECT_EQ(panel.table()->item(0, 0)->background().color(), QColor(255, 255, 255, 20)) << "dark";
  // The mode is trimmed and compared without regard to case. No new server list is passed in, so
  // changing the theme has to repaint the rows already in the table.
  panel.apply_theme(" Light ");
  EXPECT_EQ(panel.table()->item(0, 0)->background().color(), QColor(0, 0, 0, 18)) << "the mode follows";
  EXPECT_FALSE(panel.table()->item(0, 0)->flags() & Qt::ItemIsEditable);

  // The selected base URL is the current row's, absent without one.
  panel.table()->setCurrentCell(-1, -1);
  EXPECT_EQ(panel.selected_base_url(), "");
  panel.table()->selectRow(1);
  // The URL is returned as it was stored, trailing slash included, unlike active_base_url(), which
  // returns the normalised form.
  EXPECT_EQ(panel.selected_base_url(), "http://b:2/");
  // Inserting straight into the table bypasses update_servers, so the table has four rows while
  // the panel still knows three servers. The lookup has to check the index against its own list.
  panel.table()->insertRow(3);
  panel.table()->setCurrentCell(3, 0);
  EXPECT_EQ(panel.selected_base_url(), "") << "a row beyond the stored rows";
}

// Rebuilding the table can change Qt's selection without the user doing anything. If that reached
// row_selected, each refresh of the list would look like a new choice of server, so the count must
// stay at 1 through both the list update and the change of active URL.
TEST(ServerPanelRows, ARedrawIsNoChoiceButTheUsersRowIs) {
  ServerPanel panel;
  int chosen = 0;
  int refreshes = 0;
  ServerPanelPort::Actions actions;
  actions.row_selected = [&] { ++chosen; };
  actions.refresh = [&] { ++refreshes; };
  panel.connect_actions(std::move(actions));
  panel.update_servers(Json::array({row("A", "http://a"), row("B", "http://b")}));
  panel.table()->selectRow(1);
  EXPECT_EQ(chosen, 1);
  panel.update_servers(Json::array({row("A", "http://a")}));  // the chosen row went away
  panel.set_active_base_url("http://a");
  EXPECT_EQ(chosen, 1);
  panel.btn_refresh()->click();
  EXPECT_EQ(refreshes, 1);
}

// Members are destroyed in reverse order, so the panel goes before its parent. With the two
// swapped, the parent's destructor would try to delete a child that is not on the heap.
class ServerPanelAdd : public ::testing::Test {
 protected:
  void SetUp() override {
    parent.setGeometry(100, 100, 600, 400);
    parent.show();
    connect_add();
  }
  // The panel is also the context object of the connection, so the connection ends with it. Each
  // emitted request is appended, which lets a test tell "nothing sent" from "sent again".
  void connect_add() {
    QObject::connect(&panel, &ServerPanel::server_add_requested, &panel,
                     [this](const Json& server) { requests.push_back(server); });
  }
  void type(const char* name, const char* host, const char* port, const char* scheme) {
    panel.name_edit()->setText(name);
    panel.host_edit()->setText(host);
    panel.port_edit()->setText(port);
    panel.scheme_edit()->setText(scheme);
  }
  QWidget parent;
  ServerPanel panel{&parent};
  std::vector<Json> requests;
};

TEST_F(ServerPanelAdd, TheRequestAndTheRowsStates) {
  panel.show();
  // isHidden() reports the row's own state, whereas isVisible() would also depend on the panel
  // being shown. The last checks of this test rely on that difference, as the panel is closed
  // while its row is still open.
  EXPECT_TRUE(panel.add_row()->isHidden());
  panel.btn_add()->click();
  EXPECT_FALSE(panel.add_row()->isHidden());
  EXPECT_EQ(panel.name_edit()->placeholderText(), "Name");
  EXPECT_EQ(panel.host_edit()->placeholderText(), "Host/IP");
  EXPECT_EQ(panel.scheme_edit()->placeholderText(), "http");

  // No host: nothing is sent and the row keeps its text.
  type("Mine", "  ", "81", "https");
  panel.btn_save()->click();
  EXPECT_TRUE(requests.empty());
  EXPECT_FALSE(panel.add_row()->isHidden());
  EXPECT_EQ(panel.name_edit()->text(), "Mine");

  struct Case {
    const char* name;
    const char* host;
    const char* port;
    const char* scheme;
    Json sent;
  };
  // The first case takes the trimmed host as the name, port 80 for an empty field and a
  // lower-cased scheme. In the second, "abc" is no number and "ftp" no accepted scheme, so they
  // become 80 and http. The base URL is built from these cleaned values and spells out the port
  // even when it is 80.
  const Case cases[] = {
      {"", " srvhost ", "", "HTTPS ",
       Json{{"name", "srvhost"}, {"host", "srvhost"}, {"port", 80}, {"scheme", "https"}, {"priority", 100},
            {"is_active", true}, {"base_url", "https://srvhost:80"}}},
      {" Mine ", "10.0.0.5", "abc", "ftp",
       Json{{"name", "Mine"}, {"host", "10.0.0.5"}, {"port", 80}, {"scheme", "http"}, {"priority", 100},
            {"is_active", true}, {"base_url", "http://10.0.0.5:80"}}},
      {"Far", "far.example", " 70000 ", "", Json{{"name", "Far"}, {"host", "far.example"}, {"port", 70000},
                                                {"scheme", "http"}, {"priority", 100}, {"is_active", true},
                                                {"base_url", "http://far.example:70000"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    // The add button toggles. On the first pass the row is still open after the refused save, and
    // a click would close it; later passes find it closed by the successful save before.
    if (panel.add_row()->isHidden()) panel.btn_add()->click();
    type(c.name, c.host, c.port, c.scheme);
    const QPoint before = panel.pos();
    panel.btn_save()->click();
    ASSERT_FALSE(requests.empty());
    // Comparing the serialised text is stricter than comparing values: besides the key order it
    // tells the number 80 from 80.0 or the string "80".
    EXPECT_EQ(requests.back().dump(), c.sent.dump()) << "keys in order";
    EXPECT_TRUE(panel.add_row()->isHidden());
    EXPECT_EQ(panel.pos(), before) << "saving neither refits nor moves";
    EXPECT_EQ(panel.host_edit()->text(), "");
    // The scheme field is reset to the text "http", not emptied like the host.
    EXPECT_EQ(panel.scheme_edit()->text(), "http");
  }

  // The add button closes an open row and keeps its text; Cancel empties it.
  panel.btn_add()->click();
  type("Keep", "k", "1", "http");
  panel.btn_add()->click();
  EXPECT_TRUE(panel.add_row()->isHidden());
  panel.btn_add()->click();
  EXPECT_EQ(panel.name_edit()->text(), "Keep");
  // Puts the panel at a known spot away from the parent's centre, so that the move made by Cancel
  // can be seen.
  panel.move(0, 0);
  panel.btn_cancel()->click();
  EXPECT_TRUE(panel.add_row()->isHidden());
  EXPECT_EQ(panel.name_edit()->text(), "");
  EXPECT_NE(panel.pos(), QPoint(0, 0)) << "Cancel centres the panel again";

  // Close only hides; the add row's state survives.
  panel.btn_add()->click();
  type("Later", "l", "", "");
  panel.btn_close()->click();
  EXPECT_FALSE(panel.isVisible());
  EXPECT_FALSE(panel.add_row()->isHidden());
  EXPECT_EQ(panel.name_edit()->text(), "Later");
}

TEST_F(ServerPanelAdd, CentredOverTheParentAndKeptInsideTheScreen) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect area = screen->availableGeometry();
  panel._center_on_parent();
  const QPoint middle = parent.frameGeometry().center();
  EXPECT_EQ(panel.x(), middle.x() - panel.width() / 2);
  EXPECT_EQ(panel.y(), middle.y() - panel.height() / 2);

  // The parent measures 600 by 400, so these corners leave a strip of roughly 100 by 50 or 80 by
  // 60 pixels on the screen. Its centre lies outside in both cases, and plain centring would push
  // the panel over the edge; it must stop 6 pixels inside.
  for (const QPoint corner : {QPoint(area.left() - 500, area.top() - 350), QPoint(area.right() - 80, area.bottom() - 60)}) {
    SCOPED_TRACE(corner.x());
    parent.move(corner);
    panel._center_on_parent();
    EXPECT_GE(panel.x(), area.left() + 6);
    EXPECT_GE(panel.y(), area.top() + 6);
    // QRect::right() is the last pixel inside the rectangle, not the one after it, hence the -1 on
    // the panel's own far edge.
    EXPECT_LE(panel.x() + panel.width() - 1, area.right() - 6);
    EXPECT_LE(panel.y() + panel.height() - 1, area.bottom() - 6);
  }
}

TEST(ServerPanelScaling, SizesAndFontsFollowTheDockContentScale) {
  ServerPanel panel;
  struct Case {
    double scale;
    int button, icon, port, scheme, table_w, table_h, name_w, ping_w, link_w, row_h, side, top, spacing;
    double title_pt, field_pt;
  };
  // Pixel sizes are rounded with halves going to the even number: at 1.25 the button's 32.5
  // becomes 32 and the spacing's 7.5 becomes 8. Font sizes keep their fraction, as in 11.25. At
  // 0.3 lower limits take over: the button stays at 20, where 26 times 0.3 would give about 8.
  const Case cases[] = {
      {1.0, 26, 14, 60, 52, 360, 210, 220, 80, 50, 24, 10, 8, 6, 10, 9},
      {0.3, 20, 10, 46, 42, 300, 160, 160, 58, 38, 18, 7, 6, 4, 7, 7},
      {1.5, 39, 21, 90, 78, 540, 315, 330, 120, 75, 36, 15, 12, 9, 15, 13.5},
      {1.25, 32, 18, 75, 65, 450, 262, 275, 100, 62, 30, 12, 10, 8, 12.5, 11.25},
  };
  // One panel goes through all the scales, so each size must be worked out from its base value.
  // Scaling the current size would carry the 0.3 step into the 1.5 one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    panel.apply_display_settings(scale(c.scale));
    for (QToolButton* b : {panel.btn_add(), panel.btn_refresh(), panel.btn_close(), panel.btn_save(), panel.btn_cancel()}) {
      EXPECT_EQ(b->size(), QSize(c.button, c.button)) << b->objectName().toStdString();
      EXPECT_EQ(b->iconSize(), QSize(c.icon, c.icon));
    }
    EXPECT_EQ(panel.port_edit()->width(), c.port);
    EXPECT_EQ(panel.scheme_edit()->width(), c.scheme);
    EXPECT_EQ(panel.table()->size(), QSize(c.table_w, c.table_h));
    EXPECT_EQ(panel.table()->columnWidth(0), c.name_w);
    EXPECT_EQ(panel.table()->columnWidth(1), c.ping_w);
    EXPECT_EQ(panel.table()->columnWidth(2), c.link_w);
    EXPECT_EQ(panel.table()->verticalHeader()->defaultSectionSize(), c.row_h);
    const QMargins m = panel.layout()->contentsMargins();
    EXPECT_EQ(m, QMargins(c.side, c.top, c.side, c.top));
    EXPECT_EQ(panel.layout()->spacing(), c.spacing);
    EXPECT_DOUBLE_EQ(panel.title()->font().pointSizeF(), c.title_pt);
    EXPECT_DOUBLE_EQ(panel.table()->font().pointSizeF(), c.field_pt);
    EXPECT_DOUBLE_EQ(panel.host_edit()->font().pointSizeF(), c.field_pt);
  }
  // The panel still has the scale of the last case, 1.25, so this value depends on the order of
  // the table above.
  EXPECT_EQ(panel.table()->horizontalHeader()->minimumSectionSize(), 35);
  panel.apply_display_settings(scale(0.3));
  EXPECT_EQ(panel.table()->horizontalHeader()->minimumSectionSize(), 22);
  EXPECT_EQ(panel.table()->horizontalHeader()->defaultSectionSize(), 52);
  // Unreadable settings fall back to the defaults.
  panel.apply_display_settings(Json("junk"));
  // The scale was 0.3 just before, so a width of 26 shows that junk resets the scale and does not
  // keep the last good one.
  EXPECT_EQ(panel.btn_add()->width(), 26);
  EXPECT_DOUBLE_EQ(panel._content_scale(), 1.0);
}

// A fresh data folder: the icons come from the packaged assets.
using ServerPanelTheme = test::TempHomeTest;

TEST_F(ServerPanelTheme, ColoursAndIconsOfBothModes) {
  ServerPanel panel;
  EXPECT_EQ(panel.theme_mode(), "dark");
  EXPECT_TRUE(panel.styleSheet().contains("rgba(10,13,18,245)"));
  EXPECT_TRUE(panel.styleSheet().contains("#FFD54A"));
  // The buttons carry style sheets of their own, apart from the panel's, so a theme change has to
  // update both.
  EXPECT_TRUE(panel.btn_add()->styleSheet().contains("rgba(255,255,255,15)"));
  EXPECT_FALSE(panel.btn_add()->icon().isNull());
  panel.apply_theme("LIGHT");
  EXPECT_EQ(panel.theme_mode(), "light");
  EXPECT_TRUE(panel.styleSheet().contains("rgba(255,255,255,245)"));
  EXPECT_TRUE(panel.styleSheet().contains("#111827"));
  EXPECT_TRUE(panel.styleSheet().contains("border-radius: 8px"));
  EXPECT_TRUE(panel.btn_close()->styleSheet().contains("QToolButton:hover { background: rgba(0,0,0,26); }"));
  for (QToolButton* b : {panel.btn_add(), panel.btn_refresh(), panel.btn_close(), panel.btn_save(), panel.btn_cancel()})
    EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
  // The panel is in light mode here, so an unknown name selects dark and does not leave the
  // current mode standing.
  panel.apply_theme("sepia");
  EXPECT_EQ(panel.theme_mode(), "dark");
}

}  // namespace server_panel_test
}  // namespace vantrel
