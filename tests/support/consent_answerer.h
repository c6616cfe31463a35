#pragma once
// Acts on the Darid-Izor risk statement each time it runs modally, as a user
// would, and counts the runs; `accept_statement` ticks every box, reads the
// document to its end and accepts.
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>

#include <functional>
#include <utility>

#include "ui/local_meta_consent_dialog.h"

namespace vantrel::test {

class ConsentAnswerer {
 public:
  explicit ConsentAnswerer(std::function<void(LocalMetaConsentDialog&)> act) : act_(std::move(act)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<LocalMetaConsentDialog*>(QApplication::activeModalWidget());
      if (!dialog || dialog->property("answered_by_test").toBool()) return;
      dialog->setProperty("answered_by_test", true);
      ++runs;
      act_(*dialog);
    });
    timer_.start();
  }
  int runs = 0;

 private:
  std::function<void(LocalMetaConsentDialog&)> act_;
  QTimer timer_;
};

inline void accept_statement(LocalMetaConsentDialog& d) {
  for (QCheckBox* box : d.check_boxes()) box->setChecked(true);
  d.document_view()->verticalScrollBar()->setValue(d.document_view()->verticalScrollBar()->maximum());
  d.accept_button()->click();
}

}  // namespace vantrel::test
