# Build speed. The libraries and tavolin-admin compile in unity batches, and every target reads
# the Qt headers it shares with the others from a precompiled header: its own for a library, one
# of two shared ones (with or without widgets) for the tests. The precompiled headers are GCC's:
# the clang-tidy pass reads the compile commands without them (scripts/lint.sh).
option(TAVOLIN_UNITY "Compile the libraries in unity batches" ON)
option(TAVOLIN_PCH "Precompile the Qt headers" ON)
set(TAVOLIN_PCH_CORE
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QHash>
  <QList> <QMap> <QObject> <QPointer> <QProcess> <QRegularExpression> <QSet> <QSqlDatabase>
  <QSqlError> <QSqlQuery> <QSqlRecord> <QString> <QStringList> <QTemporaryDir> <QTextStream>
  <QTimer> <QVariant>)
set(TAVOLIN_PCH_WIDGETS ${TAVOLIN_PCH_CORE}
  <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QKeyEvent> <QLabel> <QLineEdit>
  <QMdiArea> <QMdiSubWindow> <QPlainTextEdit> <QPushButton> <QTabWidget> <QTableView> <QWidget>)

# Unity batches and a precompiled header of its own for a target of the product.
function(tavolin_fast_build target headers)
  if(TAVOLIN_UNITY)
    # Each include of the batch names the check that would flag it, for the clang-tidy pass over
    # the batches.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16
      UNITY_BUILD_CODE_BEFORE_INCLUDE "// NOLINTNEXTLINE(bugprone-suspicious-include)")
  endif()
  if(TAVOLIN_PCH)
    target_precompile_headers(${target} PRIVATE ${${headers}})
  endif()
endfunction()

# One static library of the program.
#   tavolin_library(NAME WIDGET_FREE|WIDGETS [PROBE] SOURCES file ... [LINKS lib ...])
# WIDGET_FREE: Qt Core/Sql/Network only, and guard headers first on the include path make any
# QtWidgets or QtGui include fail to build. WIDGETS: Qt Widgets on top.
# Both build with warnings as errors and without implicit casts from ASCII (the define is
# private: code that includes the headers, such as the tests, chooses for itself).
# LINKS names the libraries below this one, and nothing else may be used: a link check
# (NAME_linkcheck, built with everything) links the whole archive against LINKS alone, so a
# call upwards leaves an undefined reference and fails the build.
# PROBE builds the library and its link check only on request (the build-guard tests use it to
# show that the rules above bite).
function(tavolin_library name)
  cmake_parse_arguments(L "WIDGET_FREE;WIDGETS;PROBE" "" "SOURCES;LINKS" ${ARGN})
  if(L_PROBE)
    add_library(${name} STATIC EXCLUDE_FROM_ALL ${L_SOURCES})
  else()
    add_library(${name} STATIC ${L_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(L_WIDGET_FREE)
    target_include_directories(${name} BEFORE PRIVATE ${CMAKE_SOURCE_DIR}/cmake/widget-free)
    target_link_libraries(${name} PUBLIC ${L_LINKS} Qt6::Core Qt6::Sql Qt6::Network)
  elseif(L_WIDGETS)
    target_link_libraries(${name} PUBLIC ${L_LINKS} Qt6::Widgets)
  else()
    message(FATAL_ERROR "tavolin_library(${name}): say WIDGET_FREE or WIDGETS")
  endif()
  target_compile_definitions(${name} PRIVATE QT_NO_CAST_FROM_ASCII)
  target_compile_options(${name} PRIVATE ${TAVOLIN_WARNINGS})
  # The probes stay plain: they exist to fail on one include.
  if(L_WIDGET_FREE AND NOT L_PROBE)
    tavolin_fast_build(${name} TAVOLIN_PCH_CORE)
  elseif(L_WIDGETS)
    tavolin_fast_build(${name} TAVOLIN_PCH_WIDGETS)
  endif()
  if(L_PROBE)
    add_executable(${name}_linkcheck EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/linkcheck.cpp)
  else()
    add_executable(${name}_linkcheck ${CMAKE_SOURCE_DIR}/cmake/linkcheck.cpp)
  endif()
  set_target_properties(${name}_linkcheck PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/linkcheck AUTOMOC OFF AUTOUIC OFF)
  target_link_libraries(${name}_linkcheck PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
endfunction()

# The tests share two precompiled headers, built once each by a small library of their own:
# one for the tests with widgets, one for those without (QtSql's headers differ between them).
# A test on the wrong one would fail to build (-Winvalid-pch with warnings as errors).
set(TAVOLIN_TEST_WIDGET_LIBS tavolin_gui tavolin_widgets tavolin_demoform Qt6::Widgets)
function(tavolin_test_pch name)
  if(NOT TAVOLIN_PCH)
    return()
  endif()
  set(kind core)
  foreach(lib ${ARGN})
    if(lib IN_LIST TAVOLIN_TEST_WIDGET_LIBS)
      set(kind widgets)
    endif()
  endforeach()
  set(host tavolin_testpch_${kind})
  if(NOT TARGET ${host})
    add_library(${host} STATIC ${CMAKE_SOURCE_DIR}/cmake/pchhost.cpp)
    set_target_properties(${host} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
    if(kind STREQUAL widgets)
      target_link_libraries(${host} PRIVATE Qt6::Widgets Qt6::Sql Qt6::Network)
      target_precompile_headers(${host} PRIVATE ${TAVOLIN_PCH_WIDGETS})
    else()
      target_link_libraries(${host} PRIVATE Qt6::Core Qt6::Sql Qt6::Network)
      target_precompile_headers(${host} PRIVATE ${TAVOLIN_PCH_CORE})
    endif()
    target_compile_options(${host} PRIVATE ${TAVOLIN_WARNINGS})
  endif()
  target_precompile_headers(${name} REUSE_FROM ${host})
endfunction()

# One QTest executable per class or window.
#   tavolin_add_test(NAME SOURCES a.cpp ... LIBS lib ... [DB] [TIMEOUT s])
# DB registers the executable twice: once on a fresh SQLite file, once on the throwaway
# PostgreSQL cluster the harness starts (TAVOLIN_TEST_ENGINE tells the test which).
function(tavolin_add_test name)
  cmake_parse_arguments(T "DB" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE Qt6::Test tavolin_testsupport ${T_LIBS})
  target_compile_definitions(${name} PRIVATE TAVOLIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             TAVOLIN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  tavolin_test_pch(${name} ${T_LIBS})
  set(env "QT_QPA_PLATFORM=offscreen" "LC_ALL=C.UTF-8" "LANG=C.UTF-8"
          "TAVOLIN_PG_STATE=${TAVOLIN_PG_STATE}" ${T_ENVIRONMENT})
  if(T_DB)
    add_test(NAME ${name}.sqlite COMMAND ${name})
    set_tests_properties(${name}.sqlite PROPERTIES TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT "${env};TAVOLIN_TEST_ENGINE=sqlite")
    add_test(NAME ${name}.postgres COMMAND ${name})
    set_tests_properties(${name}.postgres PROPERTIES TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT "${env};TAVOLIN_TEST_ENGINE=postgres" FIXTURES_REQUIRED pgcluster)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  endif()
endfunction()

# Leaves the benchmarks, demo windows, the screenshot driver and the link checks of DIR and the
# folders below it out of the default build; they are still built on request.
function(tavolin_exclude_extras dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    if(target MATCHES "^(bench_|demo_)|_linkcheck$|^(tavolin_benchdb|tavolin-shotdriver)$")
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    tavolin_exclude_extras(${subdir})
  endforeach()
endfunction()
