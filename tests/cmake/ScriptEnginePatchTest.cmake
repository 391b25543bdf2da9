# Runs cmake/PatchScriptEngine.cmake on a small source: a patch whose context is exactly
# the source's applies; one that would apply only with fuzz (a context line changed) fails,
# writes no output, keeps the hunks it rejected and names the file that holds them.
# cmake -DQVMO_SOURCE_DIR=<tree> -DPATCH_PROGRAM=<patch> -DWORK_DIR=<scratch folder> -P ScriptEnginePatchTest.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(source "${WORK_DIR}/engine.c")
file(WRITE "${source}" "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n")

function(apply name patch_text out)
  file(WRITE "${WORK_DIR}/${name}.patch" "Made for a test.\n\n--- a/engine.c\n+++ b/engine.c\n${patch_text}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${source}" "-DPATCH=${WORK_DIR}/${name}.patch"
            "-DPATCH_PROGRAM=${PATCH_PROGRAM}" "-DOUTPUT=${WORK_DIR}/${name}/engine.c"
            -P "${QVMO_SOURCE_DIR}/cmake/PatchScriptEngine.cmake"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out}_result "${result}" PARENT_SCOPE)
  set(${out}_output "${output}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY "${WORK_DIR}/exact" "${WORK_DIR}/fuzzy")
apply(exact "@@ -4,6 +4,7 @@\n four\n five\n six\n+six and a half\n seven\n eight\n nine\n" exact)
file(READ "${WORK_DIR}/exact/engine.c" patched)
if(NOT exact_result EQUAL 0 OR NOT patched MATCHES "\nsix\nsix and a half\nseven\n")
  message(FATAL_ERROR "an exact patch did not apply (${exact_result}):\n${exact_output}")
endif()

# Its first and last context lines differ from the source's: patch's default fuzz would take it.
apply(fuzzy "@@ -4,6 +4,7 @@\n 4\n five\n six\n+six and a half\n seven\n eight\n 9\n" fuzzy)
set(rejects "${WORK_DIR}/fuzzy/engine.c.rej")
string(REGEX REPLACE "[ \n]+" " " fuzzy_text "${fuzzy_output}")
if(fuzzy_result EQUAL 0 OR EXISTS "${WORK_DIR}/fuzzy/engine.c" OR NOT EXISTS "${rejects}"
   OR NOT fuzzy_text MATCHES "rejected are in ${rejects}")
  message(FATAL_ERROR "a patch that needs fuzz was not refused naming its kept rejects ${rejects} "
                      "(${fuzzy_result}):\n${fuzzy_output}")
endif()
file(READ "${rejects}" rejected)
if(NOT rejected MATCHES "\\+six and a half")
  message(FATAL_ERROR "${rejects} does not hold the rejected hunk:\n${rejected}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
