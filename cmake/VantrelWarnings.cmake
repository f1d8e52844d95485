# Warnings as errors for our own code only; third-party headers come in as SYSTEM includes.
add_library(vantrel_warnings INTERFACE)
if(MSVC)
  target_compile_options(vantrel_warnings INTERFACE /W4 /WX /permissive-)
else()
  target_compile_options(vantrel_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
    -Wimplicit-fallthrough -Werror)
  # GCC 12 flags Asio's coroutine frame allocation (its own operator new/delete pair) as
  # mismatched once the frame is inlined: a false positive.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(vantrel_warnings INTERFACE -Wno-mismatched-new-delete)
  endif()
endif()
