# Writes the packaged engine source with our patch applied into the build tree; the
# packaged file is only read. Every hunk must apply with its context exactly as made
# (no fuzz); the rejected hunks of a patch that does not are kept in <OUTPUT>.rej.
# cmake -DSOURCE=<duktape.c> -DPATCH=<file> -DPATCH_PROGRAM=<patch> -DOUTPUT=<duktape.c> -P PatchScriptEngine.cmake
file(REMOVE "${OUTPUT}" "${OUTPUT}.part" "${OUTPUT}.rej")
execute_process(
  COMMAND "${PATCH_PROGRAM}" --forward --no-backup-if-mismatch --fuzz=0 -r "${OUTPUT}.rej"
          -i "${PATCH}" -o "${OUTPUT}.part" "${SOURCE}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}.part")
  message(FATAL_ERROR "${PATCH} does not apply exactly to ${SOURCE}; the hunks it rejected are in "
                      "${OUTPUT}.rej:\n${output}")
endif()
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
