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
