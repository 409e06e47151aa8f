zorvan_add_bench(netlib_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/netlib_bench.cpp LIBS netlib)
