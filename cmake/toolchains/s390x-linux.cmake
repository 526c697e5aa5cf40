# Cross build for IBM Z Linux (64-bit, big-endian) with Debian's cross compiler, run under qemu-user:
#   cmake -S . -B build/s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
