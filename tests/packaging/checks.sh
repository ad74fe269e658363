# What check-install.sh and check-package.sh share (sourced): failing, the tools they need, and
# the checks of the installed binary.

# Ends the check with TEXT, named after the checking script.
fail() { echo "$(basename "$0" .sh): $*" >&2; exit 1; }

# Fails unless every TOOL is installed.
need() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup.sh"
  done
}

# Fails unless BINARY carries no debug sections (they belong to the debug package) but keeps its
# symbol table: crash reports name the functions of their frames from it.
#   check_binary_without_debug_info BINARY NAME
check_binary_without_debug_info() {
  local sections debug_sections
  sections="$(LC_ALL=C readelf -S -W "$1")"
  debug_sections="$(grep -Eo '\.z?debug_[a-z_.]+' <<<"$sections" | sort -u | tr '\n' ' ' || true)"
  [ -z "$debug_sections" ] || fail "$2 carries debug information: $debug_sections"
  grep -q ' \.symtab ' <<<"$sections" || fail "$2 has no symbol table: crash reports could not name functions"
}

# Prints the GNU build id of the ELF file FILE (nothing when it has none).
build_id_of() {
  LC_ALL=C readelf -n "$1" 2>/dev/null | sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p'
}

# Fails unless DEBUG_FILE holds the debug information of the build BUILD_ID.
#   check_debug_info DEBUG_FILE BUILD_ID NAME
check_debug_info() {
  [ "$(build_id_of "$1")" = "$2" ] || fail "$3 is the debug information of build $(build_id_of "$1"), not $2"
  # Read whole before matching: `grep -q` leaves at its first match, and readelf's write into the
  # closed pipe would then fail the pipeline under pipefail.
  local sections
  sections="$(LC_ALL=C readelf -S -W "$1" 2>/dev/null)"
  grep -q ' \.debug_info ' <<<"$sections" || fail "$3 holds no debug information"
}
