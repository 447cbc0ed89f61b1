# Cross build for 64-bit Windows with Debian's mingw-w64 compilers (the
# posix-thread variants, which give std::thread), for example:
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DTEXMILL_WINDOWS_DEPS=<prefix holding libpng and GoogleTest>
# scripts/build-windows.sh does all of it. Programs are linked statically
# (libgcc, libstdc++, winpthread and every library found here), so that an
# .exe needs nothing but the DLLs every Windows has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TEXMILL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TEXMILL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TEXMILL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TEXMILL_MINGW_TRIPLET}-windres)

# Libraries, headers and CMake packages come from the mingw-w64 tree and the
# prefix the cross-built dependencies were installed into; programs from
# the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TEXMILL_MINGW_TRIPLET})
if(TEXMILL_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TEXMILL_WINDOWS_DEPS})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TEXMILL_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib as libz.a rather than the import library of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
