# The synthesizers' signal routines with a full pool of 100 grains, as real-time factors.
zorvan_add_bench(synth_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/synth_bench.cpp
                 LIBS zhost_test fog_obj tressel_obj)
add_dependencies(synth_bench fog tressel)
