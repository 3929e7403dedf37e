# SPDX-License-Identifier: GPL-3.0-or-later
# bench_export: the window's longest event-loop stall while it exports a
# 10-minute loop, against the same copy run on the GUI thread.
target_link_libraries(bench_export PRIVATE trellan_app trellan_library trellan_ui pedal_sim)
