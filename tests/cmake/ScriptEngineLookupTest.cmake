# Configures tests/cmake/lookup-project twice: with the engine's source under an install
# prefix of its own, which must be found there, and with nothing to find, which must fail
# naming the folders it looked in and the package that ships the source.
# cmake -DQVMO_SOURCE_DIR=<tree> -DWORK_DIR=<scratch folder> -P ScriptEngineLookupTest.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
file(MAKE_DIRECTORY "${prefix}/share/duktape" "${WORK_DIR}/empty-root")
file(TOUCH "${prefix}/share/duktape/duktape.c" "${prefix}/share/duktape/duk_config.h")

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
file(REMOVE_RECURSE "${WORK_DIR}")
