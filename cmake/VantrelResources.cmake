# vantrel_windows_resources(TARGET DESCRIPTION text [ICON])
#
# Gives a Windows executable its manifest (RT_MANIFEST 1), its version resource and, with ICON,
# the program's icon, compiled by windres (mingw-w64) or rc (MSVC). The version is PROJECT_VERSION,
# from project() in the top CMakeLists.txt and nowhere else.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# GCC links its default-manifest.o, where the toolchain has one (MSYS2's does), into every
# executable: a second RT_MANIFEST 1 beside ours. An empty object of that name found first keeps
# it out; Debian's cross toolchain has none.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=default-manifest.o
    OUTPUT_VARIABLE vantrel_default_manifest OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${vantrel_default_manifest}")
    set(vantrel_no_manifest_dir ${PROJECT_BINARY_DIR}/resources/no-default-manifest)
    file(MAKE_DIRECTORY ${vantrel_no_manifest_dir})
    file(WRITE ${vantrel_no_manifest_dir}/empty.c "")
    execute_process(COMMAND ${CMAKE_C_COMPILER} -c ${vantrel_no_manifest_dir}/empty.c
      -o ${vantrel_no_manifest_dir}/default-manifest.o COMMAND_ERROR_IS_FATAL ANY)
  endif()
endif()

function(vantrel_windows_resources target)
  cmake_parse_arguments(ARG "ICON" "DESCRIPTION" "" ${ARGN})
  set(dir ${PROJECT_BINARY_DIR}/resources/${target})
  set(VANTREL_FILE_NAME ${target}.exe)
  set(VANTREL_DESCRIPTION "${ARG_DESCRIPTION}")
  set(VANTREL_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  set(VANTREL_MANIFEST ${dir}/${target}.manifest)
  set(VANTREL_ICON_LINE "")
  set(icon "")
  if(ARG_ICON)
    # Drawn at build time (a rule in the target's own folder, where its sources can see it).
    set(icon ${dir}/${target}.ico)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/make_icon.py ${icon}
      DEPENDS ${PROJECT_SOURCE_DIR}/cmake/make_icon.py
      COMMENT "Drawing the program's icon"
      VERBATIM)
    set(VANTREL_ICON_LINE "1 ICON \"${icon}\"")
    target_sources(${target} PRIVATE ${icon})
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/src/resources/vantrel.manifest ${VANTREL_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/src/resources/program.rc.in ${dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  set_source_files_properties(${dir}/${target}.rc PROPERTIES OBJECT_DEPENDS "${VANTREL_MANIFEST};${icon}")
  if(MSVC)
    # The linker would make a manifest of its own.
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  elseif(vantrel_no_manifest_dir)
    target_link_options(${target} PRIVATE -B${vantrel_no_manifest_dir}/)
  endif()
endfunction()
