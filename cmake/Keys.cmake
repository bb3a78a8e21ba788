# The build's keys: the data-file key, the save-table key, the registry key, the keychain key and the
# local-storage key (64 hexadecimal digits each), the cloud client secret (32 characters) and the
# analytics-service API key (20 characters). The repository holds none of them.
#
# A data key left empty is made at random once per build tree and kept in the cache: it only has to agree with
# the bundle the same tree packs. Every other key left empty is the user account's: made once, at the first
# configure, into a file of the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config), so that every
# build tree on the account reads the saves and stores the others wrote under the same data folder.
set(KESTRA_DATA_KEY "" CACHE STRING "The data-file key, 64 hexadecimal digits (empty: random per build tree)")
set(KESTRA_SAVE_KEY "" CACHE STRING "The save-table key, 64 hexadecimal digits (empty: the user account's)")
set(KESTRA_CLIENT_SECRET "" CACHE STRING "The cloud client secret, 32 characters (empty: the user account's)")
set(KESTRA_ANALYTICS_API_KEY "" CACHE STRING
    "The analytics-service API key, 20 upper-case letters and digits (empty: the user account's)")
set(KESTRA_REGISTRY_KEY "" CACHE STRING "The registry key, 64 hexadecimal digits (empty: the user account's)")
set(KESTRA_KEYCHAIN_KEY "" CACHE STRING "The keychain key, 64 hexadecimal digits (empty: the user account's)")
set(KESTRA_STORAGE_KEY "" CACHE STRING
    "The cloud local-storage key, 64 hexadecimal digits (empty: the user account's)")
mark_as_advanced(KESTRA_DATA_KEY KESTRA_SAVE_KEY KESTRA_CLIENT_SECRET KESTRA_ANALYTICS_API_KEY KESTRA_REGISTRY_KEY KESTRA_KEYCHAIN_KEY
                 KESTRA_STORAGE_KEY)

# kestra_key_form(<key>): the key's length, the class of its characters, the alphabet of its random values
# and the words of its error.
function(kestra_key_form key)
  if(key STREQUAL "KESTRA_CLIENT_SECRET")
    set(form 32 "0-9A-Za-z" "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz" "32 letters and digits")
  elseif(key STREQUAL "KESTRA_ANALYTICS_API_KEY")
    set(form 20 "0-9A-Z" "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" "20 upper-case letters and digits")
  else()
    set(form 64 "0-9a-fA-F" "0123456789abcdef" "64 hexadecimal digits")
  endif()
  list(GET form 0 key_length)
  list(GET form 1 key_class)
  list(GET form 2 key_alphabet)
  list(GET form 3 key_words)
  set(key_length ${key_length} PARENT_SCOPE)
  set(key_class ${key_class} PARENT_SCOPE)
  set(key_alphabet ${key_alphabet} PARENT_SCOPE)
  set(key_words "${key_words}" PARENT_SCOPE)
endfunction()

# kestra_check_key(<key> <value> <where>): a fatal error, naming where the value came from, unless the value
# has the key's form.
function(kestra_check_key key value where)
  kestra_key_form(${key})
  string(LENGTH "${value}" length)
  if(NOT length EQUAL key_length OR NOT value MATCHES "^[${key_class}]+$")
    message(FATAL_ERROR "${key}${where} must be ${key_words}")
  endif()
endfunction()

function(kestra_random_key key out)
  kestra_key_form(${key})
  string(RANDOM LENGTH ${key_length} ALPHABET ${key_alphabet} value)
  set(${out} ${value} PARENT_SCOPE)
endfunction()

set(KESTRA_ACCOUNT_KEYS KESTRA_SAVE_KEY KESTRA_REGISTRY_KEY KESTRA_KEYCHAIN_KEY KESTRA_STORAGE_KEY KESTRA_CLIENT_SECRET
    KESTRA_ANALYTICS_API_KEY)

# Earlier configures made each empty key at random into the tree's own cache, with no help text: such a
# key counts as left empty, so that the tree now reads the account's saves.
foreach(key IN LISTS KESTRA_ACCOUNT_KEYS)
  get_property(keys_help CACHE ${key} PROPERTY HELPSTRING)
  if(NOT "${${key}}" STREQUAL "" AND keys_help STREQUAL "")
    set(${key} "" CACHE STRING "" FORCE)
  endif()
endforeach()

if("${KESTRA_DATA_KEY}" STREQUAL "")
  kestra_random_key(KESTRA_DATA_KEY value)
  set(KESTRA_DATA_KEY ${value} CACHE STRING "" FORCE)
endif()

set(keys_missing "")
foreach(key IN LISTS KESTRA_ACCOUNT_KEYS)
  if("${${key}}" STREQUAL "")
    list(APPEND keys_missing ${key})
  endif()
endforeach()
if(keys_missing)
  if(IS_ABSOLUTE "$ENV{XDG_CONFIG_HOME}")
    set(keys_config_home "$ENV{XDG_CONFIG_HOME}")
  elseif(NOT "$ENV{HOME}" STREQUAL "")
    set(keys_config_home "$ENV{HOME}/.config")
  else()
    message(FATAL_ERROR "Neither XDG_CONFIG_HOME nor HOME is set: no folder for the account's build keys")
  endif()
  set(KESTRA_ACCOUNT_KEYS_FILE "${keys_config_home}/kestra/build-keys")
  # Only the user reads the folder; two configures at once make the keys once.
  file(MAKE_DIRECTORY "${keys_config_home}/kestra")
  file(CHMOD "${keys_config_home}/kestra" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  file(LOCK "${keys_config_home}/kestra/build-keys.lock" GUARD FILE TIMEOUT 60)
  set(keys_lines "# The build keys of this account's Kestra build trees: keep this file to yourself.")
  if(EXISTS "${KESTRA_ACCOUNT_KEYS_FILE}")
    file(STRINGS "${KESTRA_ACCOUNT_KEYS_FILE}" keys_lines)
  endif()
  set(keys_added FALSE)
  foreach(key IN LISTS keys_missing)
    set(value "")
    foreach(line IN LISTS keys_lines)
      if(line MATCHES "^${key}=(.*)$")
        set(value "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    if(value STREQUAL "")
      kestra_random_key(${key} value)
      list(APPEND keys_lines "${key}=${value}")
      set(keys_added TRUE)
    endif()
    kestra_check_key(${key} "${value}" " in ${KESTRA_ACCOUNT_KEYS_FILE}")
    set(${key} ${value})
  endforeach()
  if(keys_added)
    # Written whole beside the file and renamed over it, readable by the user alone from the start.
    string(REPLACE ";" "\n" text "${keys_lines}")
    file(WRITE "${KESTRA_ACCOUNT_KEYS_FILE}.new" "")
    file(CHMOD "${KESTRA_ACCOUNT_KEYS_FILE}.new" PERMISSIONS OWNER_READ OWNER_WRITE)
    file(WRITE "${KESTRA_ACCOUNT_KEYS_FILE}.new" "${text}\n")
    file(RENAME "${KESTRA_ACCOUNT_KEYS_FILE}.new" "${KESTRA_ACCOUNT_KEYS_FILE}")
  endif()
  file(LOCK "${keys_config_home}/kestra/build-keys.lock" RELEASE)
  # The tree configures again when the account's keys change.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KESTRA_ACCOUNT_KEYS_FILE}")
endif()

foreach(key KESTRA_DATA_KEY ${KESTRA_ACCOUNT_KEYS})
  kestra_check_key(${key} "${${key}}" "")
endforeach()

# The data packer reads the data key from this file rather than from its command line.
set(KESTRA_DATA_KEY_FILE ${CMAKE_BINARY_DIR}/keys/data.key)
file(CONFIGURE OUTPUT ${KESTRA_DATA_KEY_FILE} CONTENT "${KESTRA_DATA_KEY}\n")
file(CHMOD ${KESTRA_DATA_KEY_FILE} PERMISSIONS OWNER_READ OWNER_WRITE)

# The Info.json fields of the keys of the engine's own stores, which every program on the shell reads.
set(KESTRA_STORE_KEY_FIELDS
    "\"KESTRA_REGISTRY_KEY\": \"${KESTRA_REGISTRY_KEY}\", \"KESTRA_KEYCHAIN_KEY\": \"${KESTRA_KEYCHAIN_KEY}\"")
