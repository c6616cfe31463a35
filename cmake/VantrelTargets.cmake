# Shared precompiled headers: every target gets the same light set so
# the heavy Qt and JSON headers are parsed once per target, not per file.
set(VANTREL_PCH_CORE
  <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QList>
  <QtCore/QHash> <QtCore/QDateTime> <QtCore/QTimer> <QtCore/QThread>
  <nlohmann/json.hpp> <string> <vector> <map> <optional> <memory> <functional> <mutex>)
set(VANTREL_PCH_UI ${VANTREL_PCH_CORE} <QtWidgets/QWidget> <QtGui/QPainter> <QtWidgets/QGraphicsItem>)

# The test programs are compiled without optimisation and in larger unity
# batches: they are most of what CI compiles, and what they spend their time
# in is the libraries under test, which keep the build's own optimisation.
set(VANTREL_TEST_COMPILE_OPTIONS $<$<CONFIG:Release,RelWithDebInfo>:-O0>)
set(VANTREL_TEST_UNITY_BATCH_SIZE 48 CACHE STRING "Unity batch size of the test programs")

# One compiled header per kind of target, reused by the others: a compiled
# header is a few hundred megabytes, and one per test and benchmark program
# filled the disk of a CI machine. The two libraries own theirs (compiled as
# position-independent code); executables, built as PIE, share the one of a
# small host program; the test programs ("test") share one compiled with
# their own options.
function(vantrel_pch_host host)
  if(NOT TARGET ${host})
    set(host_src "${PROJECT_BINARY_DIR}/generated/vantrel_pch_host.cpp")
    file(CONFIGURE OUTPUT "${host_src}" CONTENT "int main() { return 0; }\n")
    add_executable(${host} EXCLUDE_FROM_ALL "${host_src}")
    target_link_libraries(${host} PRIVATE vantrel_ui)
    set_target_properties(${host} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
    target_precompile_headers(${host} PRIVATE ${VANTREL_PCH_UI})
    target_compile_options(${host} PRIVATE ${ARGN})
  endif()
endfunction()

function(vantrel_pch target kind)
  get_target_property(type ${target} TYPE)
  if(kind STREQUAL "test")
    vantrel_pch_host(vantrel_pch_host_tests ${VANTREL_TEST_COMPILE_OPTIONS})
    target_precompile_headers(${target} REUSE_FROM vantrel_pch_host_tests)
  elseif(type STREQUAL "EXECUTABLE")
    vantrel_pch_host(vantrel_pch_host)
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
