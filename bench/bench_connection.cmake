# SPDX-License-Identifier: GPL-3.0-or-later
# bench_connection: mount of the pedal's volume to its eleven rows filled (the
# procedures alone, and the real main window), on a umockdev testbed (run it
# under tests/support/run-under-umockdev).
target_link_libraries(bench_connection PRIVATE trellan_connection trellan_app trellan_testbed pedal_sim
  trellan_ui)
