# Cross-compiling for arm64 (an arm64 NAS, a Raspberry Pi) with Debian's
# g++-aarch64-linux-gnu; libarchive comes from libarchive-dev:arm64, and the
# unit tests run under qemu-user (qemu-user-static).  Used by scripts/test.sh:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks at the arm64 libraries only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# The arm64 libraries of Debian multiarch (libc6:arm64, libstdc++6:arm64)
# serve the binaries under qemu; the cross toolchain's own copies under -L
# leave a forked child hanging.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
