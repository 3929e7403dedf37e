# SPDX-License-Identifier: GPL-3.0-or-later
# Paint cost of the bank list, the position slider and the logo panel.
target_link_libraries(bench_presentation PRIVATE trellan_ui)
target_compile_definitions(bench_presentation PRIVATE TRELLAN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
