# The Debian archive this machine's apt uses (its first source that is not
# the security archive), so that a machine with another or a local mirror
# fetches from it; the project names no host. Sourced by the set-up scripts
# and the package checks.
#
#   debian_mirror     prints the archive's URI, or fails saying why
debian_mirror() {
  local mirror
  mirror="$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/*.sources 2>/dev/null \
            | tr ' ' '\n' | grep -v -- '-security' | head -n 1)"
  [ -n "$mirror" ] || mirror="$(awk '$1 == "deb" && $2 !~ /-security/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null)"
  if [ -z "$mirror" ]; then
    echo "no Debian archive in this system's apt sources (/etc/apt/sources.list, /etc/apt/sources.list.d/*.sources)" >&2
    return 1
  fi
  echo "${mirror%/}"
}
