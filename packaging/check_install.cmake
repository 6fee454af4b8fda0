# Installs the build into a scratch prefix and checks that the menu entry and its icons
# land where the desktop looks for them, and that the entry names a program that is there.
# Run as: cmake -DBUILD_DIR=... -DPREFIX=... -DDATADIR=... -DBINDIR=... "-DICON_SIZES=16;..."
#         -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()

set(entry "${PREFIX}/${DATADIR}/applications/quarvel-tables.desktop")
set(expected "${entry}" "${PREFIX}/${DATADIR}/icons/hicolor/scalable/apps/quarvel-tables.svg")
foreach(size IN LISTS ICON_SIZES)
  list(APPEND expected "${PREFIX}/${DATADIR}/icons/hicolor/${size}x${size}/apps/quarvel-tables.png")
endforeach()
foreach(path IN LISTS expected)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

file(STRINGS "${entry}" exec REGEX "^Exec=")
string(REGEX REPLACE "^Exec=([^ ]*).*" "\\1" program "${exec}")
if(NOT EXISTS "${PREFIX}/${BINDIR}/${program}")
  message(FATAL_ERROR "the menu entry starts '${program}', which is not in ${PREFIX}/${BINDIR}")
endif()

find_program(VALIDATE desktop-file-validate)
if(NOT VALIDATE)
  message(FATAL_ERROR "desktop-file-validate is missing (package desktop-file-utils)")
endif()
execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE valid)
if(NOT valid EQUAL 0)
  message(FATAL_ERROR "desktop-file-validate rejects ${entry}")
endif()
