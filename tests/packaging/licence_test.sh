#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file of the checkout names its licence in an SPDX line.
set -euo pipefail
src=$1
tag='SPDX-License-Identifier: GPL-3.0-or-later'
missing=$(cd "$src" && find src tests bench fuzz tools cmake scripts CMakeLists.txt \
    -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.cmake' -o -name 'CMakeLists.txt' \
    -o -name '*.sh' -o -name '*.py' \) -print | sort | while read -r f; do
        head -3 "$f" | grep -q "$tag" || echo "$f"
    done)
if [[ -n $missing ]]; then
    echo "source files without the line '$tag':" >&2
    echo "$missing" >&2
    exit 1
fi
