# Rate converter throughput beside libsoxr (when libsoxr is installed).
pkg_check_modules(ZC_BENCH_SOXR QUIET IMPORTED_TARGET soxr)
if(ZC_BENCH_SOXR_FOUND)
  zorvan_add_bench(zorvancommon_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/zorvancommon_bench.cpp
    LIBS zorvancommon PkgConfig::ZC_BENCH_SOXR)
endif()
