# SPDX-License-Identifier: GPL-3.0-or-later
# bench_waveform_window: the GUI thread's longest stall while the main window
# and the import dialog show a 10-minute loop's waveform.
target_link_libraries(bench_waveform_window PRIVATE trellan_app trellan_core trellan_library trellan_ui pedal_sim)
