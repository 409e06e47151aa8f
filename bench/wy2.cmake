zorvan_add_bench(wy2_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/wy2_bench.cpp LIBS wy2)
