# Paint cost of the bank list, the position slider and the logo panel.
add_executable(bench_presentation ${CMAKE_CURRENT_LIST_DIR}/bench_presentation.cpp)
target_link_libraries(bench_presentation PRIVATE trellan_ui benchmark::benchmark trellan_warnings)
target_compile_definitions(bench_presentation PRIVATE TRELLAN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
