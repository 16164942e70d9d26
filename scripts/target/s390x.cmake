# A big-endian 64-bit target: clang for s390x with Debian's s390x multiarch libraries; its
# programs run under the user-mode emulator (qemu-user, through binfmt).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VELM_TARGET_TRIPLE s390x-linux-gnu)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
find_program(VELM_QEMU NAMES qemu-s390x-static qemu-s390x REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELM_QEMU})
include(${CMAKE_CURRENT_LIST_DIR}/clang-multiarch.cmake)
