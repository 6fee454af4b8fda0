# Cross build for 64-bit Windows with Debian's mingw-w64, POSIX threads flavour (std::thread
# and std::mutex need it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUARVEL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUARVEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUARVEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUARVEL_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${QUARVEL_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUARVEL_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${QUARVEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Hardening and reproducibility, for the program and for Connector/C, which is built with this
# file too (OpenSSL gets the same compile flags from scripts/package-windows). Stack canaries
# and mingw's own _FORTIFY_SOURCE checks: both call into gcc's libssp, which the driver links
# (statically, with -static) whenever -fstack-protector-strong is on the link line as well.
# The folders the sources and the build live in are written as "." into __FILE__ and debug
# information, so that no folder of the build machine ends up in a program.
set(QUARVEL_HARDENING_FLAGS "-fstack-protector-strong -D_FORTIFY_SOURCE=2")
set(QUARVEL_PREFIX_MAP_FLAGS
    "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
set(CMAKE_C_FLAGS_INIT "${QUARVEL_HARDENING_FLAGS} ${QUARVEL_PREFIX_MAP_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${QUARVEL_HARDENING_FLAGS} ${QUARVEL_PREFIX_MAP_FLAGS}")
# ASLR with a 64-bit address space, DEP and Terminal Server awareness asked for by name rather
# than left to binutils' defaults, and no link time in the PE header (two links of the same
# objects give the same bytes).
set(QUARVEL_PE_LINK_FLAGS
    "-fstack-protector-strong -Wl,--dynamicbase,--nxcompat,--high-entropy-va,--tsaware,--no-insert-timestamp")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${QUARVEL_PE_LINK_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${QUARVEL_PE_LINK_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${QUARVEL_PE_LINK_FLAGS}")
# Archives without times, owners or modes, whatever binutils' default is.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endforeach()
