# Cross build for 64-bit ARM Linux with Debian 12's cross compiler. The C
# library comes with the compiler (/usr/aarch64-linux-gnu); every other arm64
# library is in the sysroot that scripts/setup-arm64.sh unpacks. Programs built
# here run under qemu-aarch64 with that sysroot as their root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

get_filename_component(KARVEL_AARCH64_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../.cache/sysroot-arm64 ABSOLUTE)
set(KARVEL_AARCH64_SYSROOT ${KARVEL_AARCH64_SYSROOT} CACHE PATH "arm64 libraries and headers, unpacked from Debian 12's packages")

set(CMAKE_FIND_ROOT_PATH ${KARVEL_AARCH64_SYSROOT} /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The sysroot's headers come after the compiler's own, so none of them can
# stand in for the C library's; its libraries' own dependencies are found there.
set(karvel_sysroot_includes
    "-idirafter ${KARVEL_AARCH64_SYSROOT}/usr/include/aarch64-linux-gnu -idirafter ${KARVEL_AARCH64_SYSROOT}/usr/include")
set(CMAKE_C_FLAGS_INIT "${karvel_sysroot_includes}")
set(CMAKE_CXX_FLAGS_INIT "${karvel_sysroot_includes}")
set(karvel_sysroot_links "")
foreach(dir ${KARVEL_AARCH64_SYSROOT}/usr/lib/aarch64-linux-gnu ${KARVEL_AARCH64_SYSROOT}/lib/aarch64-linux-gnu)
    string(APPEND karvel_sysroot_links " -L${dir} -Wl,-rpath-link,${dir}")
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${karvel_sysroot_links}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${karvel_sysroot_links}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${karvel_sysroot_links}")

# pkg-config reads the arm64 .pc files only, and prefixes their paths with the sysroot.
set(PKG_CONFIG_EXECUTABLE ${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${KARVEL_AARCH64_SYSROOT})

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()
