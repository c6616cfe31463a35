#pragma once
// Acts on the Darid-Izor risk statement each time it runs modally, as a user
// would, and counts the runs; `accept_statement` ticks every box, reads the
// document to its end and accepts.
#include <QCheckBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>

#include "support/modal_answerer.h"
#include "ui/accounts/darid_izor/consent_dialog.h"

namespace vantrel::test {

using ConsentAnswerer = ModalAnswerer<LocalMetaConsentDialog>;

inline void accept_statement(LocalMetaConsentDialog& d) {
  for (QCheckBox* box : d.check_boxes()) box->setChecked(true);
  d.document_view()->verticalScrollBar()->setValue(d.document_view()->verticalScrollBar()->maximum());
  d.accept_button()->click();
}

}  // namespace vantrel::test
