#!/bin/bash
# At home on Linux: the manual page, `cmake --install` and the Debian
# package made by CPack, each used as a person installing the program would.
source "$(dirname "$0")/lib.sh"

BUILD_DIR=$(dirname "$MARIGOLD")
SOURCE_DIR=$(cd "$E2E_DIR/../.." && pwd)
MAN_PAGE=$SOURCE_DIR/doc/marigold.1

# A tiny collection and one of its pictures in in/; the run from an
# installed binary must sort it.
write_collection() {
  make_file in/a.jpg 3000
  printf 'Sunset\n' > collections.cfg
  printf 'a.jpg,3000,%s,first\n' "$(crc_of in/a.jpg)" > Sunset_1.csv
}

# expect_runs_installed BINARY: --version and a real sorting run.
expect_runs_installed() {
  local out
  out=$("$1" --version)
  expect_eq "$?:$out" "0:Marigold 1.81" "$1 --version"
  write_collection
  out=$("$1" collections.cfg in)
  expect_eq "$?" 0 "exit code of a sorting run of $1"
  expect_contains "$out" "   1 Files Copied"
  cmp -s in/a.jpg Sunset/A.JPG || fail "$1 did not copy the picture"
}

test_man_page_has_no_warnings() {
  local out
  out=$(mandoc -T lint -W warning "$MAN_PAGE" 2>&1)
  expect_eq "$out" "" "mandoc -T lint"
  out=$(groff -ww -z -man "$MAN_PAGE" 2>&1)
  expect_eq "$out" "" "groff -ww -z -man"
  out=$(MANWIDTH=80 man --warnings -l "$MAN_PAGE" 2>&1 >/dev/null)
  expect_eq "$out" "" "man -l warnings"
}

# Every switch the help texts (the golden files app/help/*.txt) name, and
# those they leave out, has its paragraph in the rendered page, so that
# the page cannot fall behind.
# Top-level switches are tags of their own ("-eext"); the letters of the
# families are tags in the family's subsection ("H[v][s][b]", "d, y, c",
# "Zname").
test_man_page_documents_every_switch() {
  local text helps word letter family missing=
  text=$(mandoc -T ascii "$MAN_PAGE" | sed "s/.\x08//g")
  # The help texts as the unit tests hold the program to them.
  helps=$(cat "$SOURCE_DIR"/app/help/{main,reports,trading,model,club}.txt)
  declare -A sections=([r]="Report switches" [t]="Trading switches"
    [M]="Model collection switches" [C]="CSV creation switches" [F]="Club CSV switches")
  for word in $(grep -oE '^  -[A-Za-z_]+' <<<"$helps" | sort -u) \
      -u -w -R -T -D -_ -p -P -dC -dt -ds -dN -xi -xu -xb -Cu --version --help; do
    family=${word:1:1}
    if [ -n "${sections[$family]}" ] && [ ${#word} -gt 2 ]; then
      letter=${word:2:1}
      awk -v s="${sections[$family]}" '$0 == "   " s {on=1; next} /^ {0,3}[A-Z]/ {on=0} on' <<<"$text" |
        grep -qE "^ {7}([^ ]+, )*${letter}(name|[, \[]|$)" || missing="$missing $word"
    elif [ -z "${sections[$family]}" ]; then
      case $word in -d*|-x*) word=${word:0:3} ;; --*) ;; *) word=${word:0:2} ;; esac
      grep -qE -- "^ {7}${word}" <<<"$text" || missing="$missing $word"
    fi
  done
  expect_eq "$missing" "" "switches without a paragraph in the manual page"
  local section
  for section in SYNOPSIS DESCRIPTION SWITCHES "CONFIG FILE" "CSV FILES" HAVELISTS "TRADING FILES" \
      FILES "WASTEBASKET AND SAFETY" "EXIT STATUS" ENVIRONMENT EXAMPLES "HABITS THAT DIFFER FROM OTHER TOOLS"; do
    grep -qx "$section" <<<"$text" || fail "manual page lacks the section $section"
  done
}

test_install_to_a_prefix() {
  local prefix=$E2E_TMP/prefix
  cmake --install "$BUILD_DIR" --prefix "$prefix" > "$E2E_TMP/install.out" 2>&1 \
    || fail "cmake --install failed: $(cat "$E2E_TMP/install.out")"
  expect_eq "$(cd "$prefix" && find . -type f | sort)" \
    "./bin/marigold
./share/bash-completion/completions/marigold
./share/doc/marigold/changelog.gz
./share/doc/marigold/copyright
./share/fish/vendor_completions.d/marigold.fish
./share/man/man1/marigold.1.gz
./share/zsh/vendor-completions/_marigold" "installed files"
  expect_eq "$(gzip -dc "$prefix/share/man/man1/marigold.1.gz")" "$(cat "$MAN_PAGE")" "installed manual page"
  expect_same "$prefix/share/bash-completion/completions/marigold" "$SOURCE_DIR/completion/marigold.bash"
  expect_same "$prefix/share/zsh/vendor-completions/_marigold" "$SOURCE_DIR/completion/_marigold"
  expect_same "$prefix/share/fish/vendor_completions.d/marigold.fish" "$SOURCE_DIR/completion/marigold.fish"
  expect_same "$prefix/share/doc/marigold/copyright" "$SOURCE_DIR/packaging/copyright"
  expect_eq "$(gzip -dc "$prefix/share/doc/marigold/changelog.gz")" "$(cat "$SOURCE_DIR/packaging/changelog")" \
    "installed changelog"
  expect_runs_installed "$prefix/bin/marigold"
  # Each shell finds the installed completion by the command's name where
  # it looks for one below the prefix.
  local out
  out=$(XDG_DATA_DIRS=$prefix/share bash --norc -c \
    'source /usr/share/bash-completion/bash_completion; _completion_loader marigold; complete -p marigold')
  expect_eq "$out" "complete -F _marigold marigold" "bash-completion's loader"
  out=$(HOME=$E2E_TMP PATH=$prefix/bin:$PATH XDG_DATA_DIRS=$prefix/share:/usr/share \
    fish -c "complete -C'marigold -K'" | cut -f1)
  expect_eq "$out" "-Kr" "fish's completion from the installed file"
  zsh -f "$E2E_DIR/zsh_complete.zsh" "$prefix/share/zsh/vendor-completions" "$E2E_TMP/zsh.out" \
    "marigold -K" || fail "zsh found no completion below $prefix"
  expect_eq "$(cut -f1 "$E2E_TMP/zsh.out" | sort -u)" "-Kr" "zsh's completion from the installed file"
}

test_debian_package() {
  local pkg=$E2E_TMP/pkg root=$E2E_TMP/root deb
  (cd "$BUILD_DIR" && cpack -G DEB -B "$pkg") > "$E2E_TMP/cpack.out" 2>&1 \
    || fail "cpack failed: $(cat "$E2E_TMP/cpack.out")"
  deb=$(ls "$pkg"/marigold_1.81_*.deb 2>/dev/null)
  [ -f "$deb" ] || { fail "no package in $pkg: $(ls "$pkg")"; return; }
  expect_eq "$(dpkg-deb -c "$deb" | awk '{print $6}' | sort)" \
    "./usr/
./usr/bin/
./usr/bin/marigold
./usr/share/
./usr/share/bash-completion/
./usr/share/bash-completion/completions/
./usr/share/bash-completion/completions/marigold
./usr/share/doc/
./usr/share/doc/marigold/
./usr/share/doc/marigold/changelog.gz
./usr/share/doc/marigold/copyright
./usr/share/fish/
./usr/share/fish/vendor_completions.d/
./usr/share/fish/vendor_completions.d/marigold.fish
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/marigold.1.gz
./usr/share/zsh/
./usr/share/zsh/vendor-completions/
./usr/share/zsh/vendor-completions/_marigold" "dpkg-deb -c"
  expect_eq "$(dpkg-deb -f "$deb" Package Version)" "Package: marigold
Version: 1.81" "package name and version"
  # zip for giving, and a versioned dependency for every library the
  # binary links itself (found by dpkg-shlibdeps); the libraries those pull
  # in are their packages' dependencies.
  local depends lib needed
  depends=$(dpkg-deb -f "$deb" Depends)
  expect_contains "$depends" "zip" "Depends"
  for needed in $(readelf -d "$MARIGOLD" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    lib=$(ldd "$MARIGOLD" | awk -v n="$needed" '$1 == n && $3 ~ /^\// {print $3}')
    [ -n "$lib" ] || continue
    local owner
    owner=$(dpkg -S "$(readlink -f "$lib")" 2>/dev/null || dpkg -S "$lib" 2>/dev/null)
    owner=${owner%%:*}
    [ -n "$owner" ] && expect_contains "$depends" "$owner" "Depends (library $lib)"
  done
  # Installed by dpkg into a scratch root whose package database is a copy
  # of this system's: dpkg refuses it unless every dependency, with its
  # version, is met by the packages installed here.
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
  cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
  touch "$root/var/lib/dpkg/available"
  dpkg --root="$root" -i "$deb" > "$E2E_TMP/dpkg.out" 2>&1 ||
    fail "dpkg -i into a scratch root failed: $(grep -v 'files list file' "$E2E_TMP/dpkg.out")"
  expect_eq "$(dpkg --root="$root" -s marigold 2>/dev/null | grep '^Status:')" \
    "Status: install ok installed" "package status in the scratch root"
  expect_runs_installed "$root/usr/bin/marigold"
  local out
  out=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/marigold.1.gz" 2>&1 >/dev/null)
  expect_eq "$out" "" "man -l of the packaged page"
  dpkg --root="$root" -r marigold > "$E2E_TMP/dpkg.out" 2>&1 || fail "dpkg -r failed"
  expect_eq "$(cd "$root" && find . -path ./var -prune -o -type f -print)" "" \
    "files left after dpkg -r"
}

# build_package_in DIR: a fresh clone of this commit in DIR, built and
# packaged as a packager would, with nothing set by the caller, on a
# machine as if without GoogleTest (a plain build must not need it);
# prints the .deb.  Only what is committed is in the clone.
build_package_in() {
  git clone -q "$SOURCE_DIR" "$1" &&
    (cd "$1" && env -u SOURCE_DATE_EPOCH cmake -S . -B build -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON &&
       cmake --build build -j"${JOBS:-4}" &&
       cd build && env -u SOURCE_DATE_EPOCH cpack -G DEB -B pkg) > "$1.log" 2>&1 ||
    { fail "build of a clone in $1 failed: $(tail -20 "$1.log")"; return 1; }
  ls "$1"/build/pkg/marigold_1.81_*.deb
}

# Two clones at different paths give the same .deb byte for byte (the
# time stamps come from the last commit, no build path gets into the
# binary), and lintian finds no error and no warning in it.
test_package_is_reproducible_and_lintian_clean() {
  if ! git -C "$SOURCE_DIR" rev-parse --git-dir > /dev/null 2>&1; then
    echo "SKIP [$CURRENT_TEST]: $SOURCE_DIR is not a git checkout"
    return
  fi
  local first second out rc
  first=$(build_package_in "$E2E_TMP/one/src") || return
  second=$(build_package_in "$E2E_TMP/two/a/longer/path/marigold") || return
  cmp "$first" "$second" > /dev/null ||
    fail "two builds of one commit differ: $(cmp "$first" "$second")"
  expect_eq "$(TZ=UTC dpkg-deb -c "$first" | awk '{print $4, $5}' | sort -u)" \
    "$(date -u -d "@$(git -C "$SOURCE_DIR" log -1 --format=%ct)" '+%Y-%m-%d %H:%M')" \
    "time stamps in the package"
  out=$(lintian --pedantic --display-info --display-experimental --fail-on error,warning \
    "$first" 2>&1)
  rc=$?
  out=$(grep -v '^running with root privileges' <<<"$out")
  expect_eq "$rc" 0 "lintian's exit status: $out"
  expect_eq "$(grep -E '^[EW]: ' <<<"$out")" "" "lintian errors and warnings"
  [ -z "$out" ] || echo "lintian's other tags: $out"
}

run_tests
