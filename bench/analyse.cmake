# `zhost analyse` in-process: all 48 descriptors on a 60 s sound file, through the command's own
# path (reading the file, the object, the rows and their writing).
zorvan_add_bench(analyse_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/analyse_bench.cpp
  LIBS zorvandescriptor_analyse PkgConfig::SNDFILE)
add_dependencies(analyse_bench zorvandescriptor)
