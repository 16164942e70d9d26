# clang for the target VELM_TARGET_TRIPLE against the multiarch libraries of
# CMAKE_LIBRARY_ARCHITECTURE, with the target's Berkeley DB header unpacked into the build
# folder (scripts/target/setup.sh).
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${VELM_TARGET_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${VELM_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_IGNORE_PATH /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu)
if(EXISTS ${CMAKE_BINARY_DIR}/target-headers/usr/include/db.h)
  # The toolchain file is read more than once: set, not appended.
  set(CMAKE_C_FLAGS_INIT "-isystem ${CMAKE_BINARY_DIR}/target-headers/usr/include")
  set(CMAKE_CXX_FLAGS_INIT "-isystem ${CMAKE_BINARY_DIR}/target-headers/usr/include")
endif()
