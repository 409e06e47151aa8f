# libspek: real FFT on a plan list beside a raw FFTW real-to-complex plan.
zorvan_add_bench(libspek_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/libspek_bench.cpp
  LIBS libspek PkgConfig::FFTW3)
