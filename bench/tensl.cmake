zorvan_add_bench(tensl_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tensl_bench.cpp LIBS tensl)
