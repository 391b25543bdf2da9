# The headless web view's script engine: duktape-dev's single-file source (duktape.c
# with its duk_config.h), which platform/duktape compiles with options the prebuilt
# library lacks. Looked for in share/duktape under every install prefix CMake searches;
# -DQVMO_DUKTAPE_SOURCE_DIR=<folder> names another.
set(_qvmo_duktape_dirs)
foreach(prefix IN LISTS CMAKE_PREFIX_PATH CMAKE_SYSTEM_PREFIX_PATH)
  string(REGEX REPLACE "/+$" "" prefix "${prefix}")
  list(APPEND _qvmo_duktape_dirs "${prefix}/share/duktape")
endforeach()
list(REMOVE_DUPLICATES _qvmo_duktape_dirs)
find_path(QVMO_DUKTAPE_SOURCE_DIR NAMES duktape.c PATHS ${_qvmo_duktape_dirs} NO_DEFAULT_PATH
          DOC "Folder of the script engine's single-file source (duktape.c, duk_config.h)")
if(NOT QVMO_DUKTAPE_SOURCE_DIR OR NOT EXISTS "${QVMO_DUKTAPE_SOURCE_DIR}/duk_config.h")
  list(JOIN _qvmo_duktape_dirs "\n  " _qvmo_duktape_where)
  message(FATAL_ERROR
    "The script engine's single-file source (duktape.c with duk_config.h) was not found. Looked in:\n"
    "  ${_qvmo_duktape_where}\n"
    "Debian's duktape-dev package ships it in /usr/share/duktape (apt-get install duktape-dev, "
    "or scripts/bootstrap); -DQVMO_DUKTAPE_SOURCE_DIR=<folder> names another folder.")
endif()
