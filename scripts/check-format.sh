#!/usr/bin/env bash
# Checks every C++ file of the tree against .clang-format: prints each file that is off and
# exits 1 when there is one. With --fix it rewrites those files in place instead.
# The formatter's output changes between its versions; the one Debian 12 ships (14) is the
# reference, so a newer one is used only when 14 is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
case "${1:-}" in
  --fix) fix=1 ;;
  "") ;;
  -h|--help)
    echo "usage: scripts/check-format.sh [--fix]"
    exit 0 ;;
  *)
    echo "usage: scripts/check-format.sh [--fix]" >&2
    exit 2 ;;
esac

formatter=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null; then
    formatter=$candidate
    break
  fi
done
if [ -z "$formatter" ]; then
  echo "check-format: clang-format is not installed (scripts/setup.sh installs it)" >&2
  exit 2
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.hpp' '*.cc')
else
  mapfile -t files < <(find . -path './build*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' \) -print | sed 's|^\./||' | sort)
fi

off=()
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  if ! "$formatter" --style=file "$file" | cmp -s - "$file"; then
    off+=("$file")
  fi
done

if [ ${#off[@]} -eq 0 ]; then
  echo "check-format: ${#files[@]} files, all formatted"
  exit 0
fi
if [ "$fix" -eq 1 ]; then
  "$formatter" --style=file -i "${off[@]}"
  echo "check-format: reformatted ${#off[@]} of ${#files[@]} files"
  exit 0
fi
printf '%s\n' "${off[@]}"
echo "check-format: ${#off[@]} of ${#files[@]} files are not formatted; scripts/check-format.sh --fix formats them" >&2
exit 1
