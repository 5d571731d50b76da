# Writes the systemd unit of ORVClient for one install root. Used by installation/CMakeLists.txt
# at configure time, and as a script by the install test:
#   cmake -DORV_INSTALL_ROOT=/srv/orv -DORV_UNIT_OUTPUT=ORVClient.service -P service_unit.cmake

# Checks ROOT (absolute, and no character that systemd reads as a quote, a "%" sequence, a
# variable or a separator) and sets OUT_VAR to it without a trailing "/" ("" for "/").
function(orv_normal_install_root root out_var)
  if(NOT root MATCHES "^/")
    message(FATAL_ERROR "ORV_INSTALL_ROOT must be an absolute path, not '${root}'")
  endif()
  if(root MATCHES "[ \t\n\"'\\\\%$;]")
    message(FATAL_ERROR "ORV_INSTALL_ROOT '${root}' holds a blank, quote, backslash, '%', '$' "
                        "or ';', which the service unit cannot carry")
  endif()
  string(REGEX REPLACE "/+$" "" root "${root}")
  set(${out_var} "${root}" PARENT_SCOPE)
endfunction()

# Writes the unit for ROOT to OUTPUT. Below a root other than "/", the agent is told the root
# with ORVClientSystemRoot, which moves every fixed path it uses below it.
function(orv_write_service_unit root output)
  orv_normal_install_root("${root}" root)
  set(ORV_UNIT_PROGRAM "${root}/opt/ORVClient/bin/ORVClient")
  set(ORV_UNIT_ENVIRONMENT "")
  if(NOT root STREQUAL "")
    set(ORV_UNIT_ENVIRONMENT "Environment=ORVClientSystemRoot=${root}\n")
  endif()
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ORVClient.service.in" "${output}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  orv_write_service_unit("${ORV_INSTALL_ROOT}" "${ORV_UNIT_OUTPUT}")
endif()
