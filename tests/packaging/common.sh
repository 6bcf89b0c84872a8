# Shared by the packaging tests: a scratch directory, failure reports and
# the memo records of the fixtures.

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# One memo record: date, description, notice days, CR LF. printf's %b turns
# \xHH into code page 437 bytes.
memo_record() {
  printf '%s%-35b%3s\r\n' "$1" "$2" "$3"
}

# The library that fixes the date for one process (Debian's faketime).
find_faketime() {
  local library
  for library in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
    if [ -f "$library" ]; then
      echo "$library"
      return 0
    fi
  done
  return 1
}
