# Sources, registrations and tests of this group.
# Selected server, wake-on-LAN subnet, product services, users, swap, pending login, BIOS.
list(APPEND ORV_INSPECTORS_NETWORK_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/selected_server.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/product_services.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/users.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/swap.cpp
)
list(APPEND ORV_INSPECTORS_NETWORK_REGISTRATIONS
  ${CMAKE_CURRENT_SOURCE_DIR}/selected_server_registration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/product_services_registration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/users_registration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/swap_registration.cpp
)

orv_add_test(inspectors_network_selected_server_expressions_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/selected_server_expressions_test.cpp
  LIBS orv_inspectors_network orv_test_relevance)
# Packages of a database of the test's own; real processes of the services' names.
orv_add_test(inspectors_network_product_services_expressions_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/product_services_expressions_test.cpp
  LIBS orv_inspectors_network orv_test_relevance orv_test_support)
# Login records and password files of the test's own, and this machine's against who(1)
# and getent(1); as root, one account added with useradd and removed again, among accounts
# of the test's own.
orv_add_test(inspectors_network_users_expressions_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/users_expressions_test.cpp
  LIBS orv_inspectors_network orv_test_relevance orv_test_support)
# Swap lists of the test's own and this machine's against /proc/swaps and swapon(8); the
# cache's life through the engine's cache clearing.
orv_add_test(inspectors_network_swap_expressions_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/swap_expressions_test.cpp
  LIBS orv_inspectors_network orv_test_relevance orv_test_support)
# The real vantel over password files of the test's own bound over /etc/passwd, in a mount
# namespace of the test's own (root).
if(ORV_BUILD_TESTS)
  add_test(NAME inspectors_network_local_users_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/local_users_world_test.py $<TARGET_FILE:vantel>)
  set_tests_properties(inspectors_network_local_users_world_test PROPERTIES TIMEOUT 300
    LABELS "process")
endif()
