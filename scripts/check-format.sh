#!/usr/bin/env bash
# Fails when a tracked C or C++ source differs from what clang-format (the
# root .clang-format) makes of it, and names the files. Run by CTest as
# Format.ClangFormat. With --fix it formats those same files in place: the
# formatter is only ever run over C and C++ sources (run over a shell script
# it reads C++ and mangles it; scripts/ and .ci/ also carry a .clang-format
# that turns formatting off).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
CF="${CLANG_FORMAT:-clang-format}"
command -v "$CF" >/dev/null || { echo "check-format: $CF not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
EXTS=(c h cpp hpp cc)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- "${EXTS[@]/#/*.}")
else
  names=()
  for e in "${EXTS[@]}"; do names+=(-o -name "*.$e"); done
  mapfile -d '' files < <(find . -path ./build\* -prune -o -type f \( "${names[@]:1}" \) -print0)
fi
if [ "${1:-}" = --fix ]; then
  "$CF" -i -- "${files[@]}"
  echo "check-format: ${#files[@]} files formatted in place"
  exit 0
fi
# One run over every file; its complaints name the files.
out="$("$CF" --dry-run --Werror "${files[@]}" 2>&1)" && { echo "check-format: ${#files[@]} files formatted"; exit 0; }
echo "check-format: not formatted (bash scripts/check-format.sh --fix, or clang-format -i on them):" >&2
grep -oE '^[^ :]+:[0-9]+:[0-9]+: (error|warning)' <<<"$out" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
grep -qE '^[^ :]+:[0-9]+:[0-9]+: (error|warning)' <<<"$out" || echo "$out" >&2
exit 1
