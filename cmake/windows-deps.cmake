# The static Connector/C and the OpenSSL it uses for TLS, from the prefix that
# scripts/package-windows builds (include/mysql, include/openssl, lib/).
set(QUARVEL_WINDOWS_DEPS "" CACHE PATH "Prefix of the static Connector/C and OpenSSL for Windows")
if(NOT QUARVEL_WINDOWS_DEPS)
  message(FATAL_ERROR "Set QUARVEL_WINDOWS_DEPS to the prefix scripts/package-windows builds")
endif()

foreach(lib mariadbclient ssl crypto)
  set(path ${QUARVEL_WINDOWS_DEPS}/lib/lib${lib}.a)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path} is missing: QUARVEL_WINDOWS_DEPS names no finished prefix")
  endif()
endforeach()

add_library(Quarvel::OpenSSLCrypto STATIC IMPORTED)
set_target_properties(Quarvel::OpenSSLCrypto PROPERTIES
  IMPORTED_LOCATION ${QUARVEL_WINDOWS_DEPS}/lib/libcrypto.a
  INTERFACE_LINK_LIBRARIES "ws2_32;gdi32;crypt32;advapi32;user32")

add_library(Quarvel::OpenSSL STATIC IMPORTED)
set_target_properties(Quarvel::OpenSSL PROPERTIES
  IMPORTED_LOCATION ${QUARVEL_WINDOWS_DEPS}/lib/libssl.a
  INTERFACE_LINK_LIBRARIES Quarvel::OpenSSLCrypto)

# secur32 for the SSPI login plugin, bcrypt and crypt32 for the hashing ones, shlwapi for the
# option files' folders.
add_library(Quarvel::MariaDB STATIC IMPORTED)
set_target_properties(Quarvel::MariaDB PROPERTIES
  IMPORTED_LOCATION ${QUARVEL_WINDOWS_DEPS}/lib/libmariadbclient.a
  INTERFACE_INCLUDE_DIRECTORIES ${QUARVEL_WINDOWS_DEPS}/include/mysql
  INTERFACE_LINK_LIBRARIES "Quarvel::OpenSSL;ws2_32;secur32;crypt32;bcrypt;shlwapi;advapi32")

# Which Debian source packages the prefix was built from (scripts/package-windows writes
# them), for the program's version resource: "OpenSSL <version>, Connector/C of MariaDB
# <version>".
set(versions_file ${QUARVEL_WINDOWS_DEPS}/versions)
if(NOT EXISTS ${versions_file})
  message(FATAL_ERROR "${versions_file} is missing: QUARVEL_WINDOWS_DEPS names no finished prefix")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${versions_file})
file(STRINGS ${versions_file} version_lines REGEX "^(openssl|mariadb) ")
foreach(package openssl mariadb)
  set(${package}_version "")
  foreach(line IN LISTS version_lines)
    if(line MATCHES "^${package} +([^ ]+)")
      set(${package}_version ${CMAKE_MATCH_1})
      break()
    endif()
  endforeach()
  if(NOT ${package}_version)
    message(FATAL_ERROR "${versions_file} names no ${package} version")
  endif()
endforeach()
set(QUARVEL_WINDOWS_LIBRARIES
    "OpenSSL ${openssl_version}, Connector/C of MariaDB ${mariadb_version}")
