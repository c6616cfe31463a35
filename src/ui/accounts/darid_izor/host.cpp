/*
 * Walks up the parent chain from a widget to the nearest LocalMetaHost; a null start gives null.
 */
#include "ui/accounts/darid_izor/host.h"

#include <QWidget>

namespace vantrel {

LocalMetaHost* find_local_meta_host(QWidget* from) {
  for (QWidget* widget = from; widget; widget = widget->parentWidget()) {
    if (auto* host = dynamic_cast<LocalMetaHost*>(widget)) return host;
  }
  return nullptr;
}

}  // namespace vantrel
