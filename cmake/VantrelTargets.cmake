# Shared precompiled headers: every target gets the same light set so
# the heavy Qt and JSON headers are parsed once per target, not per file.
set(VANTREL_PCH_CORE
  <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QList>
  <QtCore/QHash> <QtCore/QDateTime> <QtCore/QTimer> <QtCore/QThread>
  <nlohmann/json.hpp> <string> <vector> <map> <optional> <memory> <functional> <mutex>)
set(VANTREL_PCH_UI ${VANTREL_PCH_CORE} <QtWidgets/QWidget> <QtGui/QPainter> <QtWidgets/QGraphicsItem>)

function(vantrel_pch target kind)
  if(kind STREQUAL "ui")
    target_precompile_headers(${target} PRIVATE ${VANTREL_PCH_UI})
  else()
    target_precompile_headers(${target} PRIVATE ${VANTREL_PCH_CORE})
  endif()
endfunction()
