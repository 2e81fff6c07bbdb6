# The key that signs updates is a setting of the release (QX_UPDATE_PUBKEY),
# never part of the tree. A configuration that honours no overrides
# (QX_DEVELOPMENT off) stops without it, so no release can lack it; a
# development build may go without one and then never offers an update.

# Sets out_var to what is wrong with the key for this configuration, or to "".
function(qx_update_key_problem key development out_var)
  set(problem "")
  string(LENGTH "${key}" length)
  if(key STREQUAL "")
    if(NOT development)
      set(problem "QX_UPDATE_PUBKEY is not set. A release build (QX_DEVELOPMENT off) needs the maker's update key, the base64 Ed25519 public key that signs the update statements: configure with -DQX_UPDATE_PUBKEY=<key>.")
    endif()
  elseif(NOT length EQUAL 44 OR NOT key MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
    # 32 bytes in base64 are 43 characters and one "=", the last character before it
    # carrying no spare bits (the decoder refuses anything else).
    set(problem "QX_UPDATE_PUBKEY is not a base64 Ed25519 public key (32 bytes, 44 characters): \"${key}\".")
  endif()
  set(${out_var} "${problem}" PARENT_SCOPE)
endfunction()
