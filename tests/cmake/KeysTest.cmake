# cmake -DKESTRA_SOURCE_DIR=<source> -DWORK=<folder> -P KeysTest.cmake
# Configures small projects that include cmake/Keys.cmake, as build trees of the project do, under one
# user account's configuration folder.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/probe")
file(WRITE "${WORK}/probe/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(keys_probe NONE)
include(${KESTRA_SOURCE_DIR}/cmake/Keys.cmake)
set(text \"\")
foreach(key KESTRA_DATA_KEY KESTRA_SAVE_KEY KESTRA_REGISTRY_KEY KESTRA_KEYCHAIN_KEY KESTRA_STORAGE_KEY
            KESTRA_CLIENT_SECRET KESTRA_ANALYTICS_API_KEY)
  string(APPEND text \"\${key}=\${\${key}}\\n\")
endforeach()
file(WRITE \${CMAKE_BINARY_DIR}/keys.txt \"\${text}\")
")

set(failures 0)
macro(fail)
  message(SEND_ERROR ${ARGN})
  math(EXPR failures "${failures} + 1")
endmacro()

# configure(<tree> <result> [env entries...] [-- cmake arguments...]): configures the probe into WORK/<tree>
# with the environment's HOME and XDG_CONFIG_HOME replaced; result holds the exit code, <result>_output
# what it printed and <result>_keys the keys it chose.
function(configure tree result)
  set(env "")
  set(args "")
  set(into env)
  foreach(arg IN LISTS ARGN)
    if(arg STREQUAL "--")
      set(into args)
    else()
      list(APPEND ${into} "${arg}")
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=XDG_CONFIG_HOME HOME=${WORK}/home ${env}
                          ${CMAKE_COMMAND} -S ${WORK}/probe -B ${WORK}/${tree} ${args}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${code} PARENT_SCOPE)
  set(${result}_output "${out}${err}" PARENT_SCOPE)
  set(keys "")
  if(EXISTS ${WORK}/${tree}/keys.txt)
    file(STRINGS ${WORK}/${tree}/keys.txt keys)
  endif()
  set(${result}_keys "${keys}" PARENT_SCOPE)
endfunction()

# The account's keys: every key but the tree's data key.
function(account_keys keys out)
  list(FILTER keys EXCLUDE REGEX "^KESTRA_DATA_KEY=")
  set(${out} "${keys}" PARENT_SCOPE)
endfunction()

function(mode path out)
  execute_process(COMMAND stat -c %a ${path} OUTPUT_VARIABLE m OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${m}" PARENT_SCOPE)
endfunction()

set(config ${WORK}/config)
set(keys_file ${config}/kestra/build-keys)

# Two trees of one account read the same saves: the same keys but the data key, which is the tree's own.
configure(a first XDG_CONFIG_HOME=${config})
configure(b second XDG_CONFIG_HOME=${config})
if(NOT first EQUAL 0 OR NOT second EQUAL 0)
  fail("configure failed:\n${first_output}\n${second_output}")
endif()
list(LENGTH first_keys count)
if(NOT count EQUAL 7)
  fail("the probe wrote ${count} keys: ${first_keys}")
endif()
account_keys("${first_keys}" first_account)
account_keys("${second_keys}" second_account)
if(NOT first_account STREQUAL second_account)
  fail("two trees of one account chose different keys:\n${first_account}\n${second_account}")
endif()
list(GET first_keys 0 first_data)
list(GET second_keys 0 second_data)
if(first_data STREQUAL second_data)
  fail("two trees share the data key ${first_data}")
endif()
if(NOT EXISTS ${keys_file})
  fail("no keys file at ${keys_file}")
endif()
mode(${keys_file} file_mode)
mode(${config}/kestra folder_mode)
if(NOT file_mode STREQUAL "600" OR NOT folder_mode STREQUAL "700")
  fail("the keys file is ${file_mode} in a folder of ${folder_mode}, not 600 in 700")
endif()
file(STRINGS ${keys_file} stored REGEX "^KESTRA_")
list(SORT stored)
set(sorted ${first_account})
list(SORT sorted)
if(NOT stored STREQUAL sorted)
  fail("the keys file holds ${stored}, the tree chose ${sorted}")
endif()

# The tree deleted and made again, as after deleting build/: the same saves.
file(REMOVE_RECURSE ${WORK}/a)
configure(a again XDG_CONFIG_HOME=${config})
account_keys("${again_keys}" again_account)
if(NOT again_account STREQUAL first_account)
  fail("a tree made again chose other keys:\n${again_account}")
endif()

# A key given to the tree is the tree's, and the account's file is left as it is.
file(READ ${keys_file} before)
string(REPEAT "c" 64 given_key)
configure(c given XDG_CONFIG_HOME=${config} -- -DKESTRA_SAVE_KEY=${given_key})
file(READ ${keys_file} after)
if(NOT "KESTRA_SAVE_KEY=${given_key}" IN_LIST given_keys OR NOT before STREQUAL after)
  fail("a given key was not taken as it is: ${given_keys}")
endif()
configure(c given_again XDG_CONFIG_HOME=${config})
if(NOT "KESTRA_SAVE_KEY=${given_key}" IN_LIST given_again_keys)
  fail("a given key was lost at the next configure: ${given_again_keys}")
endif()

# A tree that made its own keys before keeps none of them: its cache's keys have no help text.
string(REPEAT "d" 64 old)
file(WRITE ${WORK}/old-cache.cmake "set(KESTRA_SAVE_KEY ${old} CACHE STRING \"\" FORCE)\n")
configure(d earlier XDG_CONFIG_HOME=${config} -- -C ${WORK}/old-cache.cmake)
account_keys("${earlier_keys}" earlier_account)
if(NOT earlier_account STREQUAL first_account)
  fail("a tree's earlier random key was kept:\n${earlier_account}")
endif()

# Without XDG_CONFIG_HOME (or with a relative one), the file is under ~/.config.
configure(e home)
configure(f relative XDG_CONFIG_HOME=relative/config)
account_keys("${home_keys}" home_account)
account_keys("${relative_keys}" relative_account)
if(NOT EXISTS ${WORK}/home/.config/kestra/build-keys OR NOT home_account STREQUAL relative_account
   OR home_account STREQUAL first_account)
  fail("without XDG_CONFIG_HOME the keys are not ~/.config's:\n${home_output}\n${home_account}")
endif()

# A damaged file is named, and not replaced.
file(WRITE ${WORK}/damaged/kestra/build-keys "KESTRA_SAVE_KEY=0123\n")
configure(g damaged XDG_CONFIG_HOME=${WORK}/damaged)
file(READ ${WORK}/damaged/kestra/build-keys kept)
# CMake wraps its messages at blanks.
string(REGEX REPLACE "[ \n]+" " " damaged_output "${damaged_output}")
if(damaged EQUAL 0 OR NOT damaged_output MATCHES "KESTRA_SAVE_KEY in ${WORK}/damaged/kestra/build-keys must be 64"
   OR NOT kept STREQUAL "KESTRA_SAVE_KEY=0123\n")
  fail("a damaged keys file was taken or replaced:\n${damaged_output}")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} failures")
endif()
