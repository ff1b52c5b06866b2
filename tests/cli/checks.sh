# Sourced by the tool's test scripts: check counts each command that must succeed, and
# report_checks prints the counts and fails the script when any check failed.
passed=0 failed=0
check() { # description, then the command that must succeed
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $what"; fi
}
report_checks() {
  echo "$passed passed, $failed failed"
  [[ $failed -eq 0 ]]
}
