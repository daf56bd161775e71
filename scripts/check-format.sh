#!/usr/bin/env bash
# Fails when a tracked C or C++ source differs from what clang-format (the
# root .clang-format) makes of it, and names the files. Run by CTest as
# Format.ClangFormat; `clang-format -i FILE` mends a file.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
CF="${CLANG_FORMAT:-clang-format}"
command -v "$CF" >/dev/null || { echo "check-format: $CF not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.c' '*.h' '*.cpp' '*.hpp' '*.cc')
else
  mapfile -d '' files < <(find . -path ./build\* -prune -o -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' \) -print0)
fi
# One run over every file; its complaints name the files.
out="$("$CF" --dry-run --Werror "${files[@]}" 2>&1)" && { echo "check-format: ${#files[@]} files formatted"; exit 0; }
echo "check-format: not formatted (run clang-format -i on them):" >&2
grep -oE '^[^ :]+:[0-9]+:[0-9]+: (error|warning)' <<<"$out" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
grep -qE '^[^ :]+:[0-9]+:[0-9]+: (error|warning)' <<<"$out" || echo "$out" >&2
exit 1
