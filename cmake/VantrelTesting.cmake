include(GoogleTest)

# vantrel_add_test(NAME SOURCES ... [LIBS ...] [LABELS ...])
# One GoogleTest executable; its cases are discovered when ctest runs, so the
# cross build needs no Wine while it compiles.
function(vantrel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vantrel_core vantrel_test_main vantrel_warnings ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  if(WIN32)
    set_target_properties(${name} PROPERTIES LINK_FLAGS "-mconsole")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 LABELS "${ARG_LABELS}")
endfunction()
