# Catalogue scan of eleven tiny loops against eleven large (sparse) ones.
add_executable(bench_scan ${CMAKE_CURRENT_LIST_DIR}/bench_scan.cpp)
target_link_libraries(bench_scan PRIVATE trellan_library benchmark::benchmark trellan_warnings)
