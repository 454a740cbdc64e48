#!/bin/bash
# scripts/deps.sh on a busy machine: dpkg-query, apt-get and id are
# stand-ins on PATH that answer as told and record how they were called.
source "$(dirname "$0")/lib.sh"

DEPS=$(cd "$E2E_DIR/../.." && pwd)/scripts/deps.sh

# fake_tools STATE [PACKAGE STATE]: every package is in STATE, except
# PACKAGE (if given); apt-get records its arguments in apt.log; id -u
# answers $FAKE_UID (default 0).
fake_tools() {
  mkdir -p bin
  cat > bin/dpkg-query <<EOS
#!/bin/bash
p=\${@: -1}
if [ "\$p" = "${2:-}" ]; then state="${3:-}"; else state="$1"; fi
[ -n "\$state" ] && printf '%s' "\$state" || exit 1
EOS
  printf '#!/bin/bash\necho "$*" >> %q/apt.log\n' "$PWD" > bin/apt-get
  printf '#!/bin/bash\necho ${FAKE_UID:-0}\n' > bin/id
  chmod +x bin/*
}

deps() {
  OUT=$(PATH=$PWD/bin:$PATH bash "$DEPS" "$@" 2>&1)
  RC=$?
}

# Packages whose triggers have not run yet (another dpkg is still at work)
# are installed: nothing is asked of apt-get.
test_triggers_pending_counts_as_installed() {
  local state
  for state in "install ok triggers-pending" "install ok triggers-awaited" \
      "install ok installed" "hold ok installed"; do
    rm -f apt.log
    fake_tools "$state"
    deps
    expect_eq "$RC" 0 "exit code with every package '$state': $OUT"
    expect_no_file apt.log
  done
}

# A missing package is installed by apt-get, which waits for the dpkg lock
# rather than failing with exit code 100 while another install runs.
test_missing_package_is_installed_waiting_for_the_lock() {
  local state
  for state in "" "deinstall ok config-files" "install ok half-configured"; do
    rm -f apt.log
    fake_tools "install ok installed" tmux "$state"
    deps
    expect_eq "$RC" 0 "exit code: $OUT"
    expect_file_eq apt.log "-o DPkg::Lock::Timeout=600 update -qq
-o DPkg::Lock::Timeout=600 install -y -qq tmux"
  done
}

# Another apt-get holds the package lists: the update is tried again until
# it gets them; any other failure ends the script at once.
test_update_waits_for_the_package_lists() {
  fake_tools "install ok installed" zip ""
  cat > bin/apt-get <<EOS
#!/bin/bash
echo "\$*" >> $PWD/apt.log
if [ "\$*" = "-o DPkg::Lock::Timeout=600 update -qq" ] && [ ! -e $PWD/second ]; then
  touch $PWD/second
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 7 (apt-get)" >&2
  exit 100
fi
EOS
  deps
  expect_eq "$RC" 0 "exit code: $OUT"
  expect_contains "$OUT" "Waiting for another apt-get to release the package lists"
  expect_file_eq apt.log "-o DPkg::Lock::Timeout=600 update -qq
-o DPkg::Lock::Timeout=600 update -qq
-o DPkg::Lock::Timeout=600 install -y -qq zip"
  rm -f apt.log second
  printf '#!/bin/bash\necho "$*" >> %q/apt.log\necho "E: network down" >&2\nexit 100\n' "$PWD" > bin/apt-get
  deps
  expect_eq "$RC" 1 "exit code after a failed update"
  expect_contains "$OUT" "E: network down"
  expect_file_eq apt.log "-o DPkg::Lock::Timeout=600 update -qq"
}

# `deps.sh build` (the demo) wants only what building and running needs:
# no GoogleTest, no test tools.
test_build_needs_no_test_packages() {
  local p
  for p in libgtest-dev tmux lintian zsh; do
    rm -f apt.log
    fake_tools "install ok installed" "$p" ""
    deps build
    expect_eq "$RC" 0 "exit code of deps.sh build without $p: $OUT"
    expect_no_file apt.log
  done
  fake_tools "install ok installed" libarchive-dev ""
  deps build
  expect_file_eq apt.log "-o DPkg::Lock::Timeout=600 update -qq
-o DPkg::Lock::Timeout=600 install -y -qq libarchive-dev"
}

# Not root: the missing packages are named, nothing is installed.
test_not_root_names_the_missing_packages() {
  fake_tools "install ok installed" zip ""
  FAKE_UID=1000 deps
  expect_eq "$RC" 1 "exit code"
  expect_contains "$OUT" "Missing Debian packages: zip"
  expect_no_file apt.log
}

run_tests
