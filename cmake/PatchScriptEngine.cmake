# Writes the packaged engine source with our patch applied into the build tree; the
# packaged file is only read.
# cmake -DSOURCE=<duktape.c> -DPATCH=<file> -DPATCH_PROGRAM=<patch> -DOUTPUT=<duktape.c> -P PatchScriptEngine.cmake
file(REMOVE "${OUTPUT}" "${OUTPUT}.part" "${OUTPUT}.part.rej")
execute_process(
  COMMAND "${PATCH_PROGRAM}" --forward --no-backup-if-mismatch --silent -i "${PATCH}" -o "${OUTPUT}.part" "${SOURCE}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}.part" "${OUTPUT}.part.rej")
  message(FATAL_ERROR "${PATCH} does not apply to ${SOURCE} (another version of the engine?):\n${output}")
endif()
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
