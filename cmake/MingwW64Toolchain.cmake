# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the posix-threads flavour, which
# gives std::thread and std::mutex). Libraries built for the target (libpng, libjpeg, GoogleTest)
# are looked for under KW_WINDOWS_PREFIX before the compiler's own sysroot.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KW_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KW_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KW_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KW_MINGW_TRIPLE}-windres)

if(DEFINED ENV{KW_WINDOWS_PREFIX} AND NOT KW_WINDOWS_PREFIX)
    set(KW_WINDOWS_PREFIX "$ENV{KW_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH ${KW_WINDOWS_PREFIX} /usr/${KW_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program runs without the compiler's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
