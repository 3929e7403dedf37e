# SPDX-License-Identifier: GPL-3.0-or-later
# bench_loopwrite: the window's longest event-loop stall while it renames or
# deletes a loop on a volume whose flushes and removals are slow, against the
# same write run on the GUI thread.
target_link_libraries(bench_loopwrite PRIVATE trellan_app trellan_library trellan_ui pedal_sim ${CMAKE_DL_LIBS})
