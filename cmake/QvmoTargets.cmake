# Shared compile settings and helpers for the project's own targets.

add_library(qvmo_warnings INTERFACE)
target_compile_options(qvmo_warnings INTERFACE -Wall -Wextra -Werror -fno-omit-frame-pointer)
# GCC 12 reports false array-bounds and overflow warnings inside libstdc++'s string
# code at -O2 (more of them with precompiled headers); they stay warnings.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(qvmo_warnings INTERFACE -Wno-error=array-bounds -Wno-error=stringop-overflow -Wno-error=restrict)
endif()

if(QVMO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QVMO_TSAN)
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
endif()

set(QVMO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/qvmo_version.h.in ${QVMO_GENERATED_DIR}/qvmo_version.h @ONLY)

# qvmo_glob_sources(<var> <dir>...): the .cpp files below the folders, so that a
# new file needs no edit of a shared CMakeLists.
function(qvmo_glob_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# qvmo_own_target(<target>): our include root, warnings and generated headers.
function(qvmo_own_target target)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${QVMO_GENERATED_DIR})
  target_link_libraries(${target} PRIVATE qvmo_warnings)
endfunction()

# Precompiled headers for the heavy outside headers (test framework, JSON,
# HTTP server): most of a clean build's time goes into parsing them again.
option(QVMO_PCH "Use precompiled headers" ON)
function(qvmo_precompile target)
  if(QVMO_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN}
      <string> <vector> <map> <memory> <functional> <optional> <mutex> <thread> <atomic> <chrono>)
  endif()
endfunction()

# qvmo_precompile_like(<target> <owner>): use <owner>'s precompiled headers. One
# of them is over 100 MB, so targets built with the same flags share one. GCC
# skips a header whose flags or macros differ; the warning (an error here) says
# so, where otherwise the build would only grow slow.
function(qvmo_precompile_like target owner)
  if(QVMO_PCH)
    target_precompile_headers(${target} REUSE_FROM ${owner})
    target_compile_options(${target} PRIVATE -Winvalid-pch)
  endif()
endfunction()
