find_package(Threads REQUIRED)

# Standalone Asio, header-only, from the system (Debian: libasio-dev).
find_path(ASIO_INCLUDE_DIR asio.hpp
  HINTS /usr/include
  NO_CMAKE_FIND_ROOT_PATH
  REQUIRED)
# A folder holding only Asio, so that the cross build never sees the host's C library headers.
set(VANTREL_ASIO_DIR ${CMAKE_BINARY_DIR}/third_party/asio)
file(MAKE_DIRECTORY ${VANTREL_ASIO_DIR})
file(CREATE_LINK ${ASIO_INCLUDE_DIR}/asio.hpp ${VANTREL_ASIO_DIR}/asio.hpp SYMBOLIC)
file(CREATE_LINK ${ASIO_INCLUDE_DIR}/asio ${VANTREL_ASIO_DIR}/asio SYMBOLIC)
add_library(vantrel_asio INTERFACE)
target_include_directories(vantrel_asio SYSTEM INTERFACE ${VANTREL_ASIO_DIR})
target_compile_definitions(vantrel_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(vantrel_asio INTERFACE Threads::Threads)
if(WIN32)
  target_compile_definitions(vantrel_asio INTERFACE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_libraries(vantrel_asio INTERFACE ws2_32 mswsock)
endif()

if(VANTREL_BUILD_TESTS)
  if(CMAKE_CROSSCOMPILING)
    # The cross build compiles GoogleTest from the sources Debian ships.
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

if(VANTREL_BUILD_BENCH AND NOT WIN32)
  find_package(benchmark REQUIRED)
endif()
