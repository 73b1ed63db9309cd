# A widget-free static library: Qt Core/Sql/Network only, warnings as errors, no implicit
# casts from ASCII, and a guard header that makes any QtWidgets include fail to build.
function(tavolin_core_library name)
  add_library(${name} STATIC)
  target_include_directories(${name} BEFORE PRIVATE ${CMAKE_SOURCE_DIR}/cmake/no-widgets)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC Qt6::Core Qt6::Sql Qt6::Network)
  target_compile_definitions(${name} PUBLIC QT_NO_CAST_FROM_ASCII)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Werror)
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
