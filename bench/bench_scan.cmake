# SPDX-License-Identifier: GPL-3.0-or-later
# Catalogue scan of eleven tiny loops against eleven large (sparse) ones.
target_link_libraries(bench_scan PRIVATE trellan_library)
