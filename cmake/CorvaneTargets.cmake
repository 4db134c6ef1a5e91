# corvane_library(<name> SOURCES <files...> [LINKS <targets...>])
# Defines the static library corvane_<name> with src/ as its include root.
function(corvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(corvane_${name} STATIC ${ARG_SOURCES})
  target_include_directories(corvane_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(corvane_${name} PUBLIC ${ARG_LINKS})
endfunction()

# corvane_unit_tests(<name> SOURCES <files...> LINKS <targets...>)
# One GoogleTest executable per test folder, each test registered with CTest.
function(corvane_unit_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name}_tests ${ARG_SOURCES})
  target_include_directories(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name}_tests PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES PROPERTIES TIMEOUT 120)
endfunction()
