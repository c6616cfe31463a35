#pragma once
// Pieces the settings dialogs share: the Reset, Cancel and Save row with
// Save as the default button, the text colour of a colour button, the
// #rgb shorthand, and reading the parts of a stored settings mapping.
#include <QString>

#include "core/json.h"

class QColor;
class QDialog;
class QPushButton;
class QVBoxLayout;

namespace vantrel {

struct ResetCancelSave {
  QPushButton* reset = nullptr;
  QPushButton* cancel = nullptr;
  QPushButton* save = nullptr;
};
enum class ResetPlacement { Right, Left };
// At the bottom of `root`, right-aligned, or with Reset alone on the left;
// only Save answers Enter. Nothing is connected.
ResetCancelSave add_reset_cancel_save(QDialog* dialog, QVBoxLayout* root,
                                      ResetPlacement reset = ResetPlacement::Right);

// "#111827" when 0.299 R + 0.587 G + 0.114 B (channels 0..1) is above 0.7,
// else "#ffffff".
QString readable_text_on(const QColor& fill);

// "#abc" as "#aabbcc" (case kept); any other text as it is.
QString expand_short_hex(const QString& color);

// The member when it is an object, else an empty one.
const Json& object_member(const Json& mapping, const char* key);
// A switch of a settings mapping: on when the key is missing.
bool flag_or_true(const Json& mapping, const char* key);

}  // namespace vantrel
