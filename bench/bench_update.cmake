# SPDX-License-Identifier: GPL-3.0-or-later
# bench_update: a 64 KiB firmware transfer on both paths against the virtual
# pedal answering each report after a fixed latency, on the real clock.
target_link_libraries(bench_update PRIVATE trellan_link pedal_sim)
target_compile_definitions(bench_update PRIVATE TRELLAN_BUNDLE_DIR="${TRELLAN_BUNDLE_DIR}")
add_dependencies(bench_update trellan_bundle_files)
