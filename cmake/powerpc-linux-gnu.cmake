# Cross build for 32-bit big-endian PowerPC Linux: the target's byte order,
# 4-byte pointers, unsigned char and record layout, run under qemu-user.
# scripts/test-ppc passes ZARVIK_PPC_PREFIX (the target libraries it builds)
# and ZARVIK_PPC_EMULATOR (qemu-ppc).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)
set(ZARVIK_PPC_SYSROOT /usr/powerpc-linux-gnu)

if(NOT ZARVIK_PPC_PREFIX OR NOT ZARVIK_PPC_EMULATOR)
    message(FATAL_ERROR "the PowerPC build needs -DZARVIK_PPC_PREFIX=<target libraries> and "
                        "-DZARVIK_PPC_EMULATOR=<qemu-ppc>; scripts/test-ppc sets both")
endif()
# try_compile projects read this file again but not the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZARVIK_PPC_PREFIX ZARVIK_PPC_EMULATOR)

# Libraries and headers come from the cross libc and the target prefix only,
# programs (python3, the MP3 tools) from the host.
set(CMAKE_FIND_ROOT_PATH ${ZARVIK_PPC_PREFIX} ${ZARVIK_PPC_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${ZARVIK_PPC_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# A 32-bit readdir fails with EOVERFLOW on file systems whose directory
# cookies need 64 bits (ext4 here), which would hide every pack.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
# The four-float vectors of the MP3 transforms are only passed between inline
# functions of one program, so GCC's note that their passing without AltiVec
# differs from other compilers' is no concern here.
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -Wno-psabi")
# Programs link the target libraries statically but the C and C++ run-time
# dynamically, so that the game module that they load shares one C library
# with them (a static program loading a module would carry two). The emulator
# finds the target's loader and run-time under the cross libc's root, given to
# it by -L here and by QEMU_LD_PREFIX for programs that the tests start.
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZARVIK_PPC_EMULATOR} -L ${ZARVIK_PPC_SYSROOT})
