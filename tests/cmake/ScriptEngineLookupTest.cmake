# Configures tests/cmake/lookup-project: with the engine's source under an install prefix
# of its own, which must be found there; with nothing to find, which must fail naming the
# folders it looked in and the package that ships the source; and with a source of another
# version than our patch was made for, or of no stated version, which must fail naming both.
# cmake -DQVMO_SOURCE_DIR=<tree> -DWORK_DIR=<scratch folder> -P ScriptEngineLookupTest.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
file(MAKE_DIRECTORY "${prefix}/share/duktape" "${WORK_DIR}/empty-root")
file(TOUCH "${prefix}/share/duktape/duktape.c" "${prefix}/share/duktape/duk_config.h")
file(STRINGS "${QVMO_SOURCE_DIR}/platform/duktape/native-deadline.patch" made_for
     REGEX "^Made for the engine's version [^ ]+ " LIMIT_COUNT 1)
string(REGEX REPLACE "^Made for the engine's version ([^ ]+) .*" "\\1" version "${made_for}")
if(NOT version)
  message(FATAL_ERROR "native-deadline.patch does not say which version it was made for")
endif()
function(write_version meta_version)
  file(WRITE "${prefix}/share/duktape/duk_source_meta.json"
       "{\"comment\": \"Metadata\", \"duk_version_string\": \"${meta_version}\", \"line_map\": []}\n")
endfunction()
write_version("${version}")

function(configure name out)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${QVMO_SOURCE_DIR}/tests/cmake/lookup-project" -B "${WORK_DIR}/${name}"
            "-DQVMO_SOURCE_DIR=${QVMO_SOURCE_DIR}" ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out}_result "${result}" PARENT_SCOPE)
  set(${out}_output "${output}" PARENT_SCOPE)
endfunction()

configure(found found "-DCMAKE_PREFIX_PATH=${prefix}")
if(NOT found_result EQUAL 0 OR NOT found_output MATCHES "script engine source: ${prefix}/share/duktape\n")
  message(FATAL_ERROR "the source under the prefix was not found (${found_result}):\n${found_output}")
endif()

# Every folder searched is moved under an empty root: nothing can be found.
configure(missing missing "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_FIND_ROOT_PATH=${WORK_DIR}/empty-root"
          -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY)
string(REGEX REPLACE "[ \n]+" " " missing_text "${missing_output}")
foreach(expected "duktape-dev" "${prefix}/share/duktape" "/usr/share/duktape")
  if(missing_result EQUAL 0 OR NOT missing_text MATCHES "Looked in:.*${expected}")
    message(FATAL_ERROR "the configure error does not name ${expected} (${missing_result}):\n${missing_output}")
  endif()
endforeach()

# Versions other than the patch's, and a source that does not state one.
foreach(other "1${version}" "${version}.1" "")
  if(other STREQUAL "")
    file(REMOVE "${prefix}/share/duktape/duk_source_meta.json")
    set(stated "states no version \\(no duk_source_meta.json\\)")
  else()
    write_version("${other}")
    set(stated "is version ${other} \\(duk_source_meta.json\\)")
  endif()
  configure(other other "-DCMAKE_PREFIX_PATH=${prefix}")
  string(REGEX REPLACE "[ \n]+" " " other_text "${other_output}")
  string(REPLACE "." "\\." version_pattern "${version}")
  if(other_result EQUAL 0 OR NOT other_text MATCHES "${prefix}/share/duktape ${stated};"
     OR NOT other_text MATCHES "was made for version ${version_pattern}\\.")
    message(FATAL_ERROR "a source stating '${other}' was not refused naming both versions (${other_result}):\n"
                        "${other_output}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
