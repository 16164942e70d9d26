# The board's 32-bit target: clang for i686 with Debian's i386 multiarch libraries; its
# programs run on this machine as they are.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VELM_TARGET_TRIPLE i686-linux-gnu)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/clang-multiarch.cmake)
