# Tests of the analysis windows of the FFT library (included from libspek/CMakeLists.txt; the
# windows' source, libspek_window.cpp, is part of the library's glob).
zorvan_add_gtest(libspek_window_tests LABEL libspek
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/window/test_window.cpp
  LIBS libspek)
