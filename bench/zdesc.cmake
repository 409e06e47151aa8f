# The analysis facade on a 60 s signal: a subset of nine descriptors and all
# 48. When aubio is installed (Debian libaubio-dev; not needed by the build)
# the same subset is also measured through aubio, in the same run.
zorvan_add_bench(zdesc_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/zdesc_bench.cpp LIBS zdesc)
pkg_check_modules(AUBIO QUIET IMPORTED_TARGET aubio)
if(AUBIO_FOUND)
  target_link_libraries(zdesc_bench PRIVATE PkgConfig::AUBIO)
  target_compile_definitions(zdesc_bench PRIVATE ZORVAN_HAVE_AUBIO=1)
endif()
