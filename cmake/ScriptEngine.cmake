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

# platform/duktape/native-deadline.patch names places in one version's duktape.c (the
# first line of its description says which); another version may hold other code there.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../platform/duktape/native-deadline.patch" _qvmo_duktape_made_for
     REGEX "^Made for the engine's version [^ ]+ " LIMIT_COUNT 1)
string(REGEX REPLACE "^Made for the engine's version ([^ ]+) .*" "\\1" QVMO_DUKTAPE_VERSION "${_qvmo_duktape_made_for}")
set(_qvmo_duktape_version "")
set(_qvmo_duktape_is "states no version (no duk_source_meta.json)")
if(EXISTS "${QVMO_DUKTAPE_SOURCE_DIR}/duk_source_meta.json")
  file(READ "${QVMO_DUKTAPE_SOURCE_DIR}/duk_source_meta.json" _qvmo_duktape_meta)
  string(JSON _qvmo_duktape_version ERROR_VARIABLE _qvmo_duktape_meta_error
         GET "${_qvmo_duktape_meta}" duk_version_string)
  set(_qvmo_duktape_is "is version ${_qvmo_duktape_version} (duk_source_meta.json)")
  if(_qvmo_duktape_meta_error)
    set(_qvmo_duktape_version "")
    set(_qvmo_duktape_is "states no version (no duk_version_string in its duk_source_meta.json)")
  endif()
endif()
if(NOT QVMO_DUKTAPE_VERSION OR NOT _qvmo_duktape_version STREQUAL QVMO_DUKTAPE_VERSION)
  message(FATAL_ERROR
    "The script engine's source in ${QVMO_DUKTAPE_SOURCE_DIR} ${_qvmo_duktape_is}; "
    "platform/duktape/native-deadline.patch was made for version ${QVMO_DUKTAPE_VERSION}. "
    "-DQVMO_DUKTAPE_SOURCE_DIR=<folder> names a source of that version; another version needs the patch made "
    "again for it.")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${CMAKE_CURRENT_LIST_DIR}/../platform/duktape/native-deadline.patch")
if(EXISTS "${QVMO_DUKTAPE_SOURCE_DIR}/duk_source_meta.json")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QVMO_DUKTAPE_SOURCE_DIR}/duk_source_meta.json")
endif()
