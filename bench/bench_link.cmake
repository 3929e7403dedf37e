# SPDX-License-Identifier: GPL-3.0-or-later
# bench_link: one version exchange through the link and the virtual pedal.
target_link_libraries(bench_link PRIVATE trellan_link pedal_sim)
