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
  if(L_PROBE)
    add_executable(${name}_linkcheck EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/linkcheck.cpp)
  else()
    add_executable(${name}_linkcheck ${CMAKE_SOURCE_DIR}/cmake/linkcheck.cpp)
  endif()
  set_target_properties(${name}_linkcheck PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/linkcheck AUTOMOC OFF AUTOUIC OFF)
  target_link_libraries(${name}_linkcheck PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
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
