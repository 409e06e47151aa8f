# Runs zhost on a patch and compares its standard output and exit status exactly with the
# expected output. -DZHOST=<zhost> -DPATCH=<patch> -DEXPECTED=<expected output>
execute_process(COMMAND ${ZHOST} ${PATCH}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
file(READ ${EXPECTED} want)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zhost exited with ${rc}:\n${err}")
endif()
if(NOT out STREQUAL want)
  message(FATAL_ERROR "output differs from ${EXPECTED}:\n--- got ---\n${out}--- expected ---\n${want}")
endif()
