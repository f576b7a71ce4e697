# Cross-builds for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu.
# The tests and the programs they start run under qemu-user, with the
# target's libraries from Debian's cross sysroot; tests/CMakeLists.txt
# requires qemu.
include(${CMAKE_CURRENT_LIST_DIR}/requirements.cmake)
cassdec_find_program(AARCH64_CXX NAMES aarch64-linux-gnu-g++ WHAT "The 64-bit ARM C++ compiler" PACKAGE g++-aarch64-linux-gnu PURPOSE arm64)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CASSDEC_TARGET_ROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${CASSDEC_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Programs start through the sysroot's loader rather than with qemu's -L,
# which would also send the absolute paths they open into the sysroot (see
# scripts/arm64-run).
set(CASSDEC_TARGET_LOADER ${CASSDEC_TARGET_ROOT}/lib/ld-linux-aarch64.so.1)
find_program(QEMU_AARCH64 qemu-aarch64)
if(QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64} ${CASSDEC_TARGET_LOADER} --library-path ${CASSDEC_TARGET_ROOT}/lib)
endif()
