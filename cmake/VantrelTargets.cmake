# Shared precompiled headers: every target gets the same light set so
# the heavy Qt and JSON headers are parsed once per target, not per file.
set(VANTREL_PCH_CORE
  <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QList>
  <QtCore/QHash> <QtCore/QDateTime> <QtCore/QTimer> <QtCore/QThread>
  <nlohmann/json.hpp> <string> <vector> <map> <optional> <memory> <functional> <mutex>)
set(VANTREL_PCH_UI ${VANTREL_PCH_CORE} <QtWidgets/QWidget> <QtGui/QPainter> <QtWidgets/QGraphicsItem>)

# One compiled header per kind of target, reused by the others: a compiled
# header is a few hundred megabytes, and one per test and benchmark program
# filled the disk of a CI machine. The two libraries own theirs (compiled as
# position-independent code); executables, built as PIE, share the one of a
# small host program.
function(vantrel_pch target kind)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    if(NOT TARGET vantrel_pch_host)
      set(host_src "${PROJECT_BINARY_DIR}/generated/vantrel_pch_host.cpp")
      file(CONFIGURE OUTPUT "${host_src}" CONTENT "int main() { return 0; }\n")
      add_executable(vantrel_pch_host EXCLUDE_FROM_ALL "${host_src}")
      target_link_libraries(vantrel_pch_host PRIVATE vantrel_ui)
      set_target_properties(vantrel_pch_host PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
      target_precompile_headers(vantrel_pch_host PRIVATE ${VANTREL_PCH_UI})
    endif()
    target_precompile_headers(${target} REUSE_FROM vantrel_pch_host)
  elseif(kind STREQUAL "ui")
    if(target STREQUAL "vantrel_ui")
      target_precompile_headers(${target} PRIVATE ${VANTREL_PCH_UI})
    else()
      target_precompile_headers(${target} REUSE_FROM vantrel_ui)
    endif()
  else()
    if(target STREQUAL "vantrel_core")
      target_precompile_headers(${target} PRIVATE ${VANTREL_PCH_CORE})
    else()
      target_precompile_headers(${target} REUSE_FROM vantrel_core)
    endif()
  endif()
endfunction()
