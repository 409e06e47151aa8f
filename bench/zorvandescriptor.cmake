# zorvandescriptor~: the time a refused build takes, from the box text to the refusal, and the
# time of a build that is accepted.
zorvan_add_bench(zorvandescriptor_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zorvandescriptor_bench.cpp LIBS zhost_test)
add_dependencies(zorvandescriptor_bench zorvandescriptor)
