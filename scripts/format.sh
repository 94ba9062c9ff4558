#!/usr/bin/env bash
# Lays out our own C++ (source/, tools/, tests/, bench/) by .clang-format.
#   scripts/format.sh           rewrites the files that differ
#   scripts/format.sh --check   changes nothing; lists what differs and fails
# The framework's and the SDK's code are never touched.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
# Layout differs between clang-format versions, so the one version is named.
clang_format=clang-format-14

mapfile -t files < <(git ls-files -- 'source/*' 'tools/*' 'tests/*' 'bench/*' \
                     | grep -E '\.(c|cpp|h|hpp|mm)$')

if [[ "${1:-}" == "--check" ]]; then
    "$clang_format" --dry-run --Werror "${files[@]}"
else
    "$clang_format" -i "${files[@]}"
fi
