# Runs an example patch of host/examples with the command-line host in a scratch folder (the
# example reads its inputs from, and writes its sound files into, the current folder), compares
# its standard output and exit status exactly with the expected output and checks that each
# named sound file was written with sound in it.
# -DZHOST=<zhost> -DEXAMPLES=<host/examples> -DPATCH=<name.txt> -DWORK=<scratch folder>
# -DOUTPUTS=<file;file...>
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB inputs ${EXAMPLES}/*.wav ${EXAMPLES}/*.sdif.txt)
file(COPY ${inputs} DESTINATION ${WORK})
execute_process(COMMAND ${ZHOST} ${EXAMPLES}/${PATCH} WORKING_DIRECTORY ${WORK}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zhost exited with ${rc}:\n${err}")
endif()
string(REGEX REPLACE "\\.txt$" ".expected" expected ${PATCH})
file(READ ${EXAMPLES}/${expected} want)
if(NOT out STREQUAL want)
  message(FATAL_ERROR "output differs from ${expected}:\n--- got ---\n${out}--- expected ---\n${want}")
endif()
foreach(f IN LISTS OUTPUTS)
  if(NOT EXISTS ${WORK}/${f})
    message(FATAL_ERROR "${f} was not written")
  endif()
  file(SIZE ${WORK}/${f} size)
  # a 32-bit float WAV: 44-byte header, then the samples; some of them must not be zero
  file(READ ${WORK}/${f} body OFFSET 44 HEX)
  if(size LESS 1000 OR body MATCHES "^0*$")
    message(FATAL_ERROR "${f} holds no sound (${size} bytes)")
  endif()
endforeach()
