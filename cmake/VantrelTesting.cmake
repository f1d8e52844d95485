include(GoogleTest)

# vantrel_add_test(NAME SOURCES ... USES folder... [LIBS ...] [LABELS ...] [TIMEOUT seconds])
# One GoogleTest executable; its cases are discovered when ctest runs, so the
# cross build needs no Wine while it compiles.
function(vantrel_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;USES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set(uses)
  foreach(used ${ARG_USES})
    list(APPEND uses vantrel_${used})
  endforeach()
  # A test sees the folders it tests through their libraries, like any other user of them.
  target_link_libraries(${name} PRIVATE ${uses} vantrel_test_main vantrel_warnings ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(WIN32)
    set_target_properties(${name} PROPERTIES LINK_FLAGS "-mconsole")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()
