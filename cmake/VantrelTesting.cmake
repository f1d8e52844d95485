include(GoogleTest)

# vantrel_add_test(NAME SOURCES ... USES folder... [LIBS ...] [LABELS ...] [TIMEOUT seconds]
#                  [RESOURCE_LOCK name])
# One GoogleTest executable; its cases are discovered when ctest runs, so the
# cross build needs no Wine while it compiles.
function(vantrel_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;RESOURCE_LOCK" "SOURCES;USES;LIBS;LABELS" ${ARGN})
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
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
  # The labels are set by a script of their own, run after the discovered cases are added: through
  # PROPERTIES a list reaches set_tests_properties as separate words, and all but its first are lost.
  set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${labels_script}
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
endfunction()
