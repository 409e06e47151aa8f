# The modeling space's feeding path: ring, frame loop and rate conversion.
zorvan_add_bench(engine_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp LIBS engine)
