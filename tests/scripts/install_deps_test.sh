#!/usr/bin/env bash
# scripts/install-deps.sh as a user with neither root nor sudo, on a system
# that lacks some packages: it must end with one apt-get line an
# administrator can paste, naming only the missing packages of what was
# asked for (--program-only: the program's; otherwise the development tools'
# too).
# Usage: install_deps_test.sh <path of scripts/install-deps.sh>
set -euo pipefail
script="${1:?usage: install_deps_test.sh <install-deps.sh>}"
fake="$(mktemp -d)"
trap 'rm -rf "$fake"' EXIT

# Not root, no sudo on the PATH, and dpkg knows every package but four.
printf '#!/bin/sh\necho 1000\n' > "$fake/id"
cat > "$fake/dpkg-query" <<'END'
#!/bin/sh
case "$*" in *libisal-dev*|*fonts-nanum*|*lintian*|*chromium*) exit 1 ;; esac
printf 'install ok installed'
END
chmod +x "$fake/id" "$fake/dpkg-query"
ln -s "$(command -v grep)" "$fake/grep"

failures=0
check() {
  local expected="$1"; shift
  local status=0
  PATH="$fake" "$BASH" "$script" "$@" > "$fake/out" 2> "$fake/err" || status=$?
  local last
  last="$(tail -1 "$fake/err")"
  if [ "$status" -ne 1 ] || [ "$last" != "$expected" ]; then
    echo "install-deps $*: exit status $status, last line of its error stream:"
    echo "  $last"
    echo "expected exit status 1 and:"
    echo "  $expected"
    failures=$((failures + 1))
  fi
}
check "apt-get install -y --no-install-recommends libisal-dev fonts-nanum" --program-only
check "apt-get install -y --no-install-recommends libisal-dev fonts-nanum lintian"
check "apt-get install -y --no-install-recommends libisal-dev fonts-nanum lintian chromium" --with-browser
[ "$failures" -eq 0 ] && echo "install-deps: the administrator's command names exactly the missing packages"
exit "$failures"
