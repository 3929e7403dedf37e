# bench_link: one version exchange through the link and the virtual pedal.
add_executable(bench_link ${CMAKE_CURRENT_LIST_DIR}/bench_link.cpp)
target_link_libraries(bench_link PRIVATE trellan_link pedal_sim benchmark::benchmark trellan_warnings)
