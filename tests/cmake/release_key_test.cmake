# A release cannot be configured without its update key: the rule on a table of
# keys, then a configure of this tree with QX_DEVELOPMENT off and no key, which
# must stop with the message before it looks for anything.
include(${SOURCE_DIR}/cmake/ReleaseKeys.cmake)

set(failures 0)
# expect(<key> <development> <"" for accepted, else a text the problem holds>)
function(expect key development wanted)
  qx_update_key_problem("${key}" "${development}" problem)
  if(wanted STREQUAL "")
    if(NOT problem STREQUAL "")
      message(SEND_ERROR "key \"${key}\" (development ${development}) refused: ${problem}")
    endif()
  elseif(NOT problem MATCHES "${wanted}")
    message(SEND_ERROR "key \"${key}\" (development ${development}): expected \"${wanted}\", got \"${problem}\"")
  endif()
endfunction()

set(good "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=")
expect("${good}" OFF "")
expect("${good}" ON "")
expect("" ON "")
expect("" OFF "QX_UPDATE_PUBKEY is not set")
expect("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo" OFF "not a base64 Ed25519 public key")
expect("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURp=" OFF "not a base64 Ed25519 public key")
expect("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo==" OFF "not a base64 Ed25519 public key")
expect("11qYAYKxCrfVS-7TyWQHOg7hcvPapiMlrwIaaPcHURo=" ON "not a base64 Ed25519 public key")
expect("not a key" ON "not a base64 Ed25519 public key")

file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G "${GENERATOR}" -DQX_DEVELOPMENT=OFF
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 90)
file(REMOVE_RECURSE "${WORK_DIR}")
if(rc EQUAL 0)
  message(SEND_ERROR "a release configure without an update key went through")
elseif(NOT err MATCHES "QX_UPDATE_PUBKEY is not set")
  message(SEND_ERROR "a release configure without an update key stopped for another reason (${rc}):\n${err}")
endif()

# With its key but without Qt WebEngine a release configure stops too: its
# browser would open with no web views.
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G "${GENERATOR}" -DQX_DEVELOPMENT=OFF
          "-DQX_UPDATE_PUBKEY=${good}" -DCMAKE_DISABLE_FIND_PACKAGE_Qt6WebEngineWidgets=ON
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
file(REMOVE_RECURSE "${WORK_DIR}")
if(rc EQUAL 0)
  message(SEND_ERROR "a release configure without Qt WebEngine went through")
elseif(NOT err MATCHES "Qt WebEngine")
  message(SEND_ERROR "a release configure without Qt WebEngine stopped for another reason (${rc}):\n${err}")
endif()
