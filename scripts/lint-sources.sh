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

# The C and C++ sources changed since a commit, NUL-separated, as paths under the root: those the
# commits after it or the working tree change or add, and those git does not track yet.
changed_sources() {
  local root=$1 base=$2
  {
    git -C "$root" diff -z --name-only --diff-filter=d "$base" -- '*.c' '*.cpp' '*.h'
    git -C "$root" ls-files -z --full-name --others --exclude-standard -- '*.c' '*.cpp' '*.h'
  } | sort -zu | sed -z "s|^|$root/|"
}

# Of the translation units listed in a file, one path a line: those among the NUL-separated
# sources read from standard input, and those that include one of its headers, directly or
# through other headers of the tree (matched by file name, which may take in a few more).
units_of_changes() {
  local units=$1 root=$2 file
  local -a names=()
  while IFS= read -r -d '' file; do
    if [[ $file == *.h ]]; then names+=("${file##*/}"); else grep -Fx -- "$file" "$units" || true; fi
  done
  [[ ${#names[@]} -gt 0 ]] || return 0
  local headers pattern found
  headers=$(c_sources "$root" | tr '\0' '\n' | grep '\.h$')
  # Widen the names by every header that includes one of them, until no new one comes.
  while true; do
    pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*/)?('$(printf '%s\n' "${names[@]}" |
              sort -u | sed 's/[.]/\\./g' | paste -sd'|')')[">]'
    found=$({ printf '%s\n' "$headers" | tr '\n' '\0' | xargs -0 -r grep -lE "$pattern" || true; } |
            sed 's|.*/||' | sort -u | comm -23 - <(printf '%s\n' "${names[@]}" | sort -u))
    [[ -n $found ]] || break
    mapfile -t -O "${#names[@]}" names <<< "$found"
  done
  tr '\n' '\0' < "$units" | xargs -0 -r grep -lE "$pattern" || true
}
