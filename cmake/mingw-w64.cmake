# Cross-build for 64-bit Windows: clang for the target, with Debian's mingw-w64 headers, C++
# library (the -posix one: the default win32 thread model lacks std::thread and std::mutex) and
# lld. Clang, not mingw's gcc: gcc has no native thread-local storage on Windows and emulates it
# with a call per access, which made the search three times slower once its state became each
# thread's own. Use: cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(MINGW_GCC_LIBRARY /usr/lib/gcc/${MINGW_TRIPLE}/12-posix)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${MINGW_TRIPLE})
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
# Every C++ compile line gets the library's headers, whatever CMAKE_CXX_FLAGS a build gives.
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
  ${MINGW_GCC_LIBRARY}/include/c++ ${MINGW_GCC_LIBRARY}/include/c++/${MINGW_TRIPLE})
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${MINGW_GCC_LIBRARY}")

# Libraries and headers come from the mingw sysroot only; programs (the build tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
