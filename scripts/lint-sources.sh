# Sourced by format.sh and lint.sh: the C and C++ sources of the tree, NUL-separated, as paths
# under the root (git's list when the tree is a clone, else every such file but build output).
c_sources() {
  local root=$1
  if git -C "$root" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    git -C "$root" ls-files -z --full-name -- '*.c' '*.cpp' '*.h' | sed -z "s|^|$root/|"
  else
    find "$root" -path "$root/build*" -prune -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0
  fi
}
