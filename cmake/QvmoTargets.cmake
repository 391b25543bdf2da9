# Shared compile settings and helpers for the project's own targets.

add_library(qvmo_warnings INTERFACE)
target_compile_options(qvmo_warnings INTERFACE -Wall -Wextra -Werror -fno-omit-frame-pointer)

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
