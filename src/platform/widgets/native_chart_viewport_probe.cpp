/*
 * Tests OpenGL in two stages, a context on an offscreen surface and then a widget kept off the
 * screen, and reports the outcome as JSON. Between the functions an empty string means success, so
 * a returned failure text and an error from capture() both lead to the raster answer. It creates a
 * widget and therefore has to run on the GUI thread.
 */
#include "platform/widgets/native_chart_viewport_probe.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLWidget>

#include <exception>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/graphics_settings.h"
#include "core/result.h"

namespace vantrel::platform {

namespace native_chart_viewport_probe_cpp {

Json result(bool ok, const std::string& failure) {
  Json out = Json::object();
  out["ok"] = ok;
  out["mode"] = ok ? graphics_settings::VIEWPORT_OPENGL : graphics_settings::VIEWPORT_RASTER;
  out["reason"] = ok ? "probe_passed" : "probe_failed";
  out["message"] = ok ? std::string("Native chart OpenGL viewport probe passed.")
                      : std::string(VIEWPORT_PROBE_FAILED_PREFIX) + failure;
  out["timestamp"] = graphics_settings::probe_timestamp(system_clock());
  return out;
}

// Empty when the viewport works, else the failure.
std::string probe() {
  // The cast also gives null for a plain QCoreApplication, which cannot support surfaces or
  // widgets.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return "Qt application instance is not ready.";
  QOffscreenSurface surface;
  surface.create();
  if (!surface.isValid()) return "Offscreen OpenGL surface is not valid.";
  QOpenGLContext context;
  if (!context.create()) return "OpenGL context creation failed.";
  if (!context.makeCurrent(&surface)) return "OpenGL context activation failed.";
  context.doneCurrent();

  auto widget = std::make_unique<QOpenGLWidget>();
  // Lets show() go through widget setup without a visible window; isValid() stays false until the
  // widget's OpenGL resources have been initialised.
  widget->setAttribute(Qt::WA_DontShowOnScreen);
  widget->resize(32, 32);
  widget->show();
  // Also runs unrelated events that are pending in the application.
  QCoreApplication::processEvents();
  const bool valid = widget->isValid();
  widget->hide();
  widget.reset();
  return valid ? std::string() : "OpenGL widget validation failed.";
}

}  // namespace native_chart_viewport_probe_cpp

Json run_native_chart_viewport_probe() {
  const Result<std::string> probed =
      capture("OpenGL probe", [] { return native_chart_viewport_probe_cpp::probe(); });
  const std::string failure = probed.ok ? probed.data : probed.error;
  return native_chart_viewport_probe_cpp::result(failure.empty(), failure);
}

}  // namespace vantrel::platform
