#pragma once
// What both wide sidebars (the Symbols and Accounts docks) are built on: the
// dock under its edge-tab key, configured for the left area with the grip
// title bar, and its content (12 px margins, 10 px spacing) opened by a bold
// header label.
class QDockWidget;
class QVBoxLayout;
class QWidget;

namespace vantrel {

struct SidebarDockFrame {
  QDockWidget* dock = nullptr;
  QWidget* content = nullptr;
  QVBoxLayout* layout = nullptr;
};

}  // namespace vantrel
