# Start-up to first paint and resident memory: trellan against a bare Qt
# dialog, measured by bench/startup.sh (hyperfine and /usr/bin/time under Xvfb).
add_executable(startup_bare_dialog
  ${CMAKE_CURRENT_SOURCE_DIR}/startup_bare_dialog.cpp
  ${PROJECT_SOURCE_DIR}/src/app/FirstPaintProbe.cpp)
target_include_directories(startup_bare_dialog PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(startup_bare_dialog PRIVATE Qt6::Widgets trellan_warnings)
