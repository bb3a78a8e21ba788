# The build's keys: the data-file key, the save-table key, the registry key, the keychain key and the
# local-storage key (64 hexadecimal digits each), the cloud client secret (32 characters) and the
# analytics-service API key (20 characters). Each left
# empty is made at random once per build tree and kept in the cache, so the packed data, the stores and
# the game of one tree always agree; the repository holds none of them.
set(KESTRA_DATA_KEY "" CACHE STRING "The data-file key, 64 hexadecimal digits (empty: random per build tree)")
set(KESTRA_SAVE_KEY "" CACHE STRING "The save-table key, 64 hexadecimal digits (empty: random per build tree)")
set(KESTRA_CLIENT_SECRET "" CACHE STRING "The cloud client secret, 32 characters (empty: random per build tree)")
set(KESTRA_ANALYTICS_API_KEY "" CACHE STRING
    "The analytics-service API key, 20 upper-case letters and digits (empty: random per build tree)")
set(KESTRA_REGISTRY_KEY "" CACHE STRING "The registry key, 64 hexadecimal digits (empty: random per build tree)")
set(KESTRA_KEYCHAIN_KEY "" CACHE STRING "The keychain key, 64 hexadecimal digits (empty: random per build tree)")
set(KESTRA_STORAGE_KEY "" CACHE STRING
    "The cloud local-storage key, 64 hexadecimal digits (empty: random per build tree)")
mark_as_advanced(KESTRA_DATA_KEY KESTRA_SAVE_KEY KESTRA_CLIENT_SECRET KESTRA_ANALYTICS_API_KEY KESTRA_REGISTRY_KEY KESTRA_KEYCHAIN_KEY
                 KESTRA_STORAGE_KEY)

foreach(key KESTRA_DATA_KEY KESTRA_SAVE_KEY KESTRA_REGISTRY_KEY KESTRA_KEYCHAIN_KEY KESTRA_STORAGE_KEY)
  if(NOT ${key})
    string(RANDOM LENGTH 64 ALPHABET 0123456789abcdef value)
    set(${key} ${value} CACHE STRING "" FORCE)
  endif()
  if(NOT ${key} MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "${key} must be 64 hexadecimal digits")
  endif()
  string(LENGTH "${${key}}" length)
  if(NOT length EQUAL 64)
    message(FATAL_ERROR "${key} must be 64 hexadecimal digits")
  endif()
endforeach()
if(NOT KESTRA_CLIENT_SECRET)
  string(RANDOM LENGTH 32 value)
  set(KESTRA_CLIENT_SECRET ${value} CACHE STRING "" FORCE)
endif()
string(LENGTH "${KESTRA_CLIENT_SECRET}" length)
if(NOT length EQUAL 32 OR NOT KESTRA_CLIENT_SECRET MATCHES "^[0-9A-Za-z]+$")
  message(FATAL_ERROR "KESTRA_CLIENT_SECRET must be 32 letters and digits")
endif()

if(NOT KESTRA_ANALYTICS_API_KEY)
  string(RANDOM LENGTH 20 ALPHABET 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ value)
  set(KESTRA_ANALYTICS_API_KEY ${value} CACHE STRING "" FORCE)
endif()
if(NOT KESTRA_ANALYTICS_API_KEY MATCHES "^[0-9A-Z]+$")
  message(FATAL_ERROR "KESTRA_ANALYTICS_API_KEY must be 20 upper-case letters and digits")
endif()
string(LENGTH "${KESTRA_ANALYTICS_API_KEY}" length)
if(NOT length EQUAL 20)
  message(FATAL_ERROR "KESTRA_ANALYTICS_API_KEY must be 20 upper-case letters and digits")
endif()

# The data packer reads the data key from this file rather than from its command line.
set(KESTRA_DATA_KEY_FILE ${CMAKE_BINARY_DIR}/keys/data.key)
file(CONFIGURE OUTPUT ${KESTRA_DATA_KEY_FILE} CONTENT "${KESTRA_DATA_KEY}\n")
file(CHMOD ${KESTRA_DATA_KEY_FILE} PERMISSIONS OWNER_READ OWNER_WRITE)

# The Info.json fields of the keys of the engine's own stores, which every program on the shell reads.
set(KESTRA_STORE_KEY_FIELDS
    "\"KESTRA_REGISTRY_KEY\": \"${KESTRA_REGISTRY_KEY}\", \"KESTRA_KEYCHAIN_KEY\": \"${KESTRA_KEYCHAIN_KEY}\"")
