# Host stand-in: cost of message dispatch and of one DSP vector through the host.
zorvan_add_bench(bench_host SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_bench.cpp LIBS zhost_test)
add_dependencies(bench_host zt_inlets zt_gain)
