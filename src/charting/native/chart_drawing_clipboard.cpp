/*
 * Turns a drawing's JSON into prefixed clipboard text and back, keeping the last copied shape in
 * memory as a second source. Copying and pasting apply the same copyable test, so a shape refused
 * by one is refused by the other. Paste distances are worked out separately, from the view's
 * current state at the time of the call.
 */
#include "charting/native/chart_drawing_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_duplicate.h"
#include "core/result.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace chart_drawing_clipboard_cpp {

std::optional<Json> clipboard_text_shape(const QString& text) {
  // Checked before the copy to UTF-8: a huge text is no drawing either.
  if (static_cast<std::size_t>(text.size()) > DRAWING_CLIPBOARD_MAX_BYTES) return std::nullopt;
  // A UTF-16 unit takes at least one UTF-8 byte, so the check above rejects no text that would
  // fit; text that passes can still grow, as 10 euro signs become 30 bytes.
  const QByteArray bytes = text.toUtf8();
  return drawing_clipboard_shape(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

}  // namespace chart_drawing_clipboard_cpp

ChartDrawingClipboard::ChartDrawingClipboard(const NativeChartView& view)
    : view_(view), bars_(view.bars()), scene_(view.scene()) {}

bool ChartDrawingClipboard::copy(const Json& shape) {
  if (!is_copyable_drawing_shape(shape)) return false;
  const std::string text = DRAWING_CLIPBOARD_PREFIX + dump_spaced(Json{{"v", 1}, {"shape", shape}});
  copy_ = shape;
  QGuiApplication::clipboard()->setText(to_qstring(text));
  return true;
}

std::optional<Json> ChartDrawingClipboard::paste_source() const {
  // The clipboard's text comes from any program and is decoded here.
  const Result<std::optional<Json>> source = capture("chart view: reading a drawing from the clipboard", [&] {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    std::optional<Json> found =
        clipboard ? chart_drawing_clipboard_cpp::clipboard_text_shape(clipboard->text()) : std::nullopt;
    if (!found) found = copy_;
    // Tests whichever source won; a clipboard shape refused here does not fall back to copy_.
    if (found && !is_copyable_drawing_shape(*found)) found.reset();
    return found;
  });
  if (!source) return std::nullopt;
  return source.data;
}

std::pair<long long, double> ChartDrawingClipboard::offsets() const {
  double span = 0.0;
  const plot::ViewRange range = scene_.plot()->viewBox()->viewRange();
  // Height of the visible price axis: a view from 100 to 120 gives 20.
  span = range[1][1] - range[1][0];
  const DrawingCopyOffsets offsets =
      drawing_copy_offsets(bars_.timeframe_seconds(), bars_.price_min_move(), span);
  return {offsets.time_shift, offsets.price_shift};
}

}  // namespace vantrel::charting
