# Analysis windows of the FFT library (included from libspek/CMakeLists.txt).
target_sources(libspek PRIVATE ${CMAKE_CURRENT_LIST_DIR}/libspek_window.cpp)

zorvan_add_gtest(libspek_window_tests LABEL libspek
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/window/window_test.cpp
  LIBS libspek)
