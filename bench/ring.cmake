# zorvandescriptor~: a rebuild ("reconfigure", and "analyzebuffer" at another rate) of a selection
# whose output ring is large, and of a small one. ZHOST_PLUGIN_PATH picks the plug-in to time.
zorvan_add_bench(zorvandescriptor_rebuild_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ring_bench.cpp LIBS zhost_test)
add_dependencies(zorvandescriptor_rebuild_bench zorvandescriptor)
