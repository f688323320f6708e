# Cross-compiles for 64-bit Windows with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64) and runs what it builds under wine, so that the
# tests of a Windows build run on Linux too:
#
#     cmake --preset windows-x64   (or --toolchain cmake/mingw-w64-x86_64.cmake)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The compilers of the POSIX thread model: the one MSYS2's MinGW-w64 uses
# too, so a build here and a native Windows build have the same runtime.
set(mingw_target x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_target}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_target}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_target}-windres)
# The strip of the zip for Windows users (cpack): the compilers' names end
# in -posix, so CMake would not find it from them.
set(CMAKE_STRIP ${mingw_target}-strip)

# Headers and libraries come from the MinGW-w64 tree alone; programs that
# run during the build (Python, wine) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator that runs the .exe files: a script in the build folder that
# starts wine in a prefix of that build folder alone (see wine-run.sh.in).
# A try_compile project reads this file too, in a scratch folder of its
# own; it runs nothing, so it gets no emulator.
if(NOT CMAKE_IN_TRY_COMPILE)
    find_program(WINE_PROGRAM NAMES wine wine64 DOC "wine, which runs the .exe files for the tests")
    if(WINE_PROGRAM)
        get_filename_component(wine_folder ${WINE_PROGRAM} DIRECTORY)
        find_program(WINESERVER_PROGRAM NAMES wineserver wineserver64
                     HINTS ${wine_folder} /usr/lib/wine DOC "wine's server")
        set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
        configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run
                       @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
    else()
        message(WARNING "wine not found: the Windows programs and their tests build, "
                        "but the tests fail, saying that they need wine")
        set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-missing.sh)
    endif()
endif()
