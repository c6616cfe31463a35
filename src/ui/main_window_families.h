#pragma once
// What the main window asks of the families that grow around it (trade
// commands, dialogs). Each default does nothing, so the
// window runs before they exist and each plugs in on its own.
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;

#include "core/json.h"
#include "core/result.h"

namespace vantrel {

class MainWindow;

}  // namespace vantrel
