# bench_preview: CPU time of the position tracking while a 10 s loop plays in
# the real main window (offscreen), against the same loop played untracked.
add_executable(bench_preview ${CMAKE_CURRENT_LIST_DIR}/bench_preview.cpp)
target_link_libraries(bench_preview PRIVATE trellan_app trellan_playback pedal_sim trellan_ui
  benchmark::benchmark trellan_warnings)
