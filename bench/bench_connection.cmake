# bench_connection: mount of the pedal's volume to its eleven rows filled (the
# procedures alone, and the real main window), on a umockdev testbed (run it
# under tests/support/run-under-umockdev).
add_executable(bench_connection ${CMAKE_CURRENT_LIST_DIR}/bench_connection.cpp)
target_link_libraries(bench_connection PRIVATE trellan_connection trellan_app trellan_testbed pedal_sim
  trellan_ui benchmark::benchmark trellan_warnings)
