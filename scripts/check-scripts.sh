#!/usr/bin/env bash
# Fails when a tracked shell script (a *.sh file, or any file that starts
# with a shell's #! line, as .ci/run) does not parse or shellcheck warns of
# it, and names the files. Run by CTest as Scripts.ShellCheck.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
SC="${SHELLCHECK:-shellcheck}"
command -v "$SC" >/dev/null || { echo "check-scripts: $SC not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' all < <(git ls-files -z)
else
  mapfile -d '' all < <(find . -path ./build\* -prune -o -path ./.git -prune -o -type f -print0)
fi
files=()
for f in "${all[@]}"; do
  [ -f "$f" ] || continue
  if [[ "$f" == *.sh ]] || head -n1 -- "$f" | grep -qE '^#!.*[/ ](ba|da)?sh([[:space:]]|$)'; then
    files+=("$f")
  fi
done
[ ${#files[@]} -gt 0 ] || { echo "check-scripts: no shell scripts found" >&2; exit 1; }
bad=0
for f in "${files[@]}"; do
  bash -n -- "$f" || { echo "check-scripts: $f does not parse" >&2; bad=1; }
done
# Warnings and errors fail; notes (style, info) do not.
"$SC" --severity=warning --format=gcc -- "${files[@]}" >&2 || bad=1
[ "$bad" = 0 ] || exit 1
echo "check-scripts: ${#files[@]} scripts parse and pass shellcheck"
