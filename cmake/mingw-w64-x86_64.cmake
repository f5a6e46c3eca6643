# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-win32 or -posix,
# binutils-mingw-w64-x86-64). Used for the library alone, with a native generator:
#
#   cmake -S . -B build/mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DBRINSQL_LIBRARY_ONLY=ON -DBRINSQL_GENERATOR=<native build>/brinsql-gen
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BRINSQL_MINGW_TRIPLET x86_64-w64-mingw32)

# The library starts no thread, so the win32 thread model serves and needs no threading DLL at run time;
# the posix one is taken where it is the only one installed.
find_program(CMAKE_C_COMPILER NAMES ${BRINSQL_MINGW_TRIPLET}-gcc-win32 ${BRINSQL_MINGW_TRIPLET}-gcc-posix
                                    ${BRINSQL_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${BRINSQL_MINGW_TRIPLET}-g++-win32 ${BRINSQL_MINGW_TRIPLET}-g++-posix
                                      ${BRINSQL_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${BRINSQL_MINGW_TRIPLET}-windres REQUIRED)

# The target's headers and libraries live beside the compilers, in <prefix>/x86_64-w64-mingw32.
get_filename_component(BRINSQL_MINGW_ROOT "${CMAKE_C_COMPILER}" DIRECTORY)
get_filename_component(BRINSQL_MINGW_ROOT "${BRINSQL_MINGW_ROOT}/../${BRINSQL_MINGW_TRIPLET}" ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH "${BRINSQL_MINGW_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

