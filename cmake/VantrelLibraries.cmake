# vantrel_folder_library(NAME FOLDER folder [SOURCES ...] [EXPOSES ...] [USES ...] [SYSTEM_LIBS ...])
#
# One static library per folder of src/, named vantrel_NAME, linked only to the libraries of the
# folders it may use. Its include root holds only its own folder's files (links in the build
# tree), not the folders below it, and a library sees the roots of what it links: an #include
# that runs against the layering fails to compile instead of quietly building. FOLDER is the path below src/ that its includes name.
# EXPOSES lists the folders its own headers include, linked PUBLIC: its users see those too.
# USES lists the folders only its sources include, linked PRIVATE: out of its users' reach.
function(vantrel_folder_library name)
  cmake_parse_arguments(ARG "" "FOLDER" "SOURCES;EXPOSES;USES;SYSTEM_LIBS" ${ARGN})
  set(target vantrel_${name})
  add_library(${target} STATIC ${ARG_SOURCES})
  set(root ${PROJECT_BINARY_DIR}/include_roots/${name})
  set(source_folder ${PROJECT_SOURCE_DIR}/src/${ARG_FOLDER})
  set(root_folder ${root}/${ARG_FOLDER})
  # One link per file rather than one for the whole folder: a folder below it (server/http below
  # server) is another library's, seen only by those that link that library. The files are looked
  # for again at every build, so a new header is in the root before it is first included.
  file(GLOB folder_files CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${source_folder} ${source_folder}/*)
  if(IS_SYMLINK ${root_folder})
    file(REMOVE ${root_folder})  # an older build tree's link to the whole folder
  endif()
  file(MAKE_DIRECTORY ${root_folder})
  set(link_result 0)
  foreach(file ${folder_files})
    if(NOT IS_SYMLINK ${root_folder}/${file})
      file(CREATE_LINK ${source_folder}/${file} ${root_folder}/${file} RESULT link_result SYMBOLIC)
      if(NOT link_result STREQUAL "0")
        break()
      endif()
    endif()
  endforeach()
  if(link_result STREQUAL "0")
    target_include_directories(${target} PUBLIC ${root})
  else()
    # Without symbolic links (some Windows set-ups) the build still works, unchecked.
    message(STATUS "${target}: no include root link (${link_result}); includes are not checked")
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  endif()
  set(exposed)
  foreach(used ${ARG_EXPOSES})
    list(APPEND exposed vantrel_${used})
  endforeach()
  set(uses)
  foreach(used ${ARG_USES})
    list(APPEND uses vantrel_${used})
  endforeach()
  target_link_libraries(${target} PUBLIC ${exposed} ${ARG_SYSTEM_LIBS} PRIVATE ${uses} vantrel_warnings)
  if(WIN32)
    target_compile_definitions(${target} PUBLIC UNICODE _UNICODE)
  endif()
endfunction()
