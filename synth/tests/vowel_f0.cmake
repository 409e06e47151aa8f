# Renders a tressel~ vowel with the command-line host, analyses the sound file with
# "zhost analyse" for its fundamental frequency and checks every frame against the fundamental
# the vowel was made with.
# -DZHOST=<zhost> -DPATCH=<vowel patch> -DWORK=<scratch folder> -DF0=<whole Hz>; frames must lie within 0.1 %
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${ZHOST} ${PATCH} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc ERROR_VARIABLE err
                OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "rendering failed (${rc}): ${err}")
endif()
# A 2048-sample window holds nine periods of 220 Hz; F0 candidates between 100 and 400 Hz and a
# 40 dB amplitude threshold keep the strong first formant (800 Hz) from passing for the
# fundamental.
execute_process(COMMAND ${ZHOST} analyse -o f0.csv vowel_f0.wav 2048 512 @descriptors FundamentalFrequency
                        @F0Min 100 @F0Max 400 @F0AmpThreshold 40
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zhost analyse failed (${rc}): ${err}")
endif()
file(STRINGS ${WORK}/f0.csv rows)
list(POP_FRONT rows header)
if(NOT header STREQUAL "time_ms,FundamentalFrequency:FundamentalFrequency:0")
  message(FATAL_ERROR "unexpected header: ${header}")
endif()
list(LENGTH rows n)
if(n LESS 50)
  message(FATAL_ERROR "only ${n} frames")
endif()
math(EXPR lo "${F0} * 999" OUTPUT_FORMAT DECIMAL)
math(EXPR hi "${F0} * 1001" OUTPUT_FORMAT DECIMAL)
foreach(row IN LISTS rows)
  string(REGEX MATCH "^([0-9.]+),([0-9.]+)$" m "${row}")
  if(NOT m)
    message(FATAL_ERROR "bad row: ${row}")
  endif()
  # compare in thousandths of a Hz, as whole numbers
  string(REGEX MATCH "^([0-9]+)(\\.([0-9]*))?" m "${CMAKE_MATCH_2}")
  set(frac "${CMAKE_MATCH_3}000")
  string(SUBSTRING "${frac}" 0 3 frac)
  math(EXPR milli "${CMAKE_MATCH_1} * 1000 + 1${frac} - 1000")
  if(milli LESS lo OR milli GREATER hi)
    message(FATAL_ERROR "frame ${row}: the fundamental is not ${F0} Hz")
  endif()
endforeach()
message(STATUS "${n} frames at ${F0} Hz")
