// Copy and paste of drawings: the copy goes to the system clipboard as
// prefixed JSON, so any chart of any running instance can paste it, and
// stays in memory for this view when the clipboard no longer holds one.
#include <QClipboard>
#include <QGuiApplication>

#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_duplicate.h"
#include "charting/native/policy/drawing_geometry.h"
#include "core/result.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace native_chart_view_clipboard_cpp {

std::optional<Json> clipboard_shape(const QString& text) {
  // Checked before the copy to UTF-8: a huge text is no drawing either.
  if (static_cast<std::size_t>(text.size()) > DRAWING_CLIPBOARD_MAX_BYTES) return std::nullopt;
  const QByteArray bytes = text.toUtf8();
  return drawing_clipboard_shape(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

}  // namespace native_chart_view_clipboard_cpp

namespace ncvc = native_chart_view_clipboard_cpp;

bool NativeChartView::_is_copyable_shape(const Json& shape) const {
  return is_copyable_drawing_shape(shape);
}

std::pair<long long, double> NativeChartView::_drawing_copy_offsets() const {
  double span = 0.0;
  capture("chart view: copy offsets", [&] {
    const plot::ViewRange range = plot_->viewBox()->viewRange();
    span = range[1][1] - range[1][0];
  });
  const DrawingCopyOffsets offsets = drawing_copy_offsets(timeframe_seconds_, price_min_move_, span);
  return {offsets.time_shift, offsets.price_shift};
}

Json NativeChartView::_clone_shape_with_offsets(const Json& shape, long long time_shift,
                                                double price_shift) const {
  return clone_shape_with_offsets(_normalize_shape(shape), _generate_shape_id(), panel_id_, time_shift,
                                  price_shift);
}

bool NativeChartView::_copy_selected_shape_to_clipboard() {
  const Json* shape = shape_by_id(selected_drawing_id_);
  if (!shape || !_is_copyable_shape(*shape)) return false;
  const Json copy = *shape;
  return capture("chart view: copy drawing", [&] {
    const std::string text = DRAWING_CLIPBOARD_PREFIX + dump_spaced(Json{{"v", 1}, {"shape", copy}});
    drawing_clipboard_shape_ = copy;
    QGuiApplication::clipboard()->setText(to_qstring(text));
  });
}

bool NativeChartView::_paste_shape_from_clipboard() {
  Result<bool> pasted = capture("chart view: paste drawing", [&] {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    std::optional<Json> source = clipboard ? ncvc::clipboard_shape(clipboard->text()) : std::nullopt;
    if (!source && drawing_clipboard_shape_) source = drawing_clipboard_shape_;
    if (!source || !_is_copyable_shape(*source)) return false;
    const auto [time_shift, price_shift] = _drawing_copy_offsets();
    _append_shape(_clone_shape_with_offsets(*source, time_shift, price_shift), true);
    return true;
  });
  return pasted && pasted.data;
}

}  // namespace vantrel::charting
