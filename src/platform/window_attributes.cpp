/*
 * Ignores handle, attribute and value and returns false without touching any window.
 */
#include "platform/window_attributes.h"

namespace vantrel::platform {

bool set_window_attribute(quintptr native_handle, int attribute, quint32 value) {
  Q_UNUSED(native_handle);
  Q_UNUSED(attribute);
  Q_UNUSED(value);
  return false;
}

}  // namespace vantrel::platform
