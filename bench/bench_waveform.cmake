# SPDX-License-Identifier: GPL-3.0-or-later
# The waveform summary of a 10-minute loop against a plain read of its file.
target_link_libraries(bench_waveform PRIVATE trellan_audio trellan_library)
