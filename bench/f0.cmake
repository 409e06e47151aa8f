# F0 estimator: one frame through the histogram and the candidate-evaluation methods.
zorvan_add_bench(f0_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/f0_bench.cpp LIBS f0)
