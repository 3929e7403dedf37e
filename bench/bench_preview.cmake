# SPDX-License-Identifier: GPL-3.0-or-later
# bench_preview: the whole process's CPU while a 10 s loop plays in the real
# main window (offscreen) and in the bare player, into a PulseAudio null sink
# that the benchmark starts itself.
target_link_libraries(bench_preview PRIVATE trellan_app trellan_playback pedal_sim trellan_ui)
