# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads:
# the win32 model has no std::mutex), against the static libraries that
# scripts/windows-deps.sh puts into /opt/quorvane-win (or $QRN_WIN_PREFIX).
# Test programs run under Wine through scripts/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QRN_WIN_HOST x86_64-w64-mingw32)
if(DEFINED ENV{QRN_WIN_PREFIX})
  set(QRN_WIN_PREFIX $ENV{QRN_WIN_PREFIX})
else()
  set(QRN_WIN_PREFIX /opt/quorvane-win)
endif()

set(CMAKE_C_COMPILER ${QRN_WIN_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QRN_WIN_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${QRN_WIN_HOST}-windres)

set(CMAKE_FIND_ROOT_PATH ${QRN_WIN_PREFIX} /usr/${QRN_WIN_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(PKG_CONFIG_EXECUTABLE ${QRN_WIN_PREFIX}/bin/${QRN_WIN_HOST}-pkg-config CACHE FILEPATH "")

# Every library of the prefix is static, and so are the C and C++ runtimes,
# so a program runs without DLLs beside it. Static FLAC and curl must be told
# so in their headers.
set(CMAKE_C_FLAGS_INIT "-DFLAC__NO_DLL -DCURL_STATICLIB")
set(CMAKE_CXX_FLAGS_INIT "-DFLAC__NO_DLL -DCURL_STATICLIB")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

get_filename_component(QRN_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QRN_SOURCE_ROOT}/scripts/wine-run.sh)
