# Sources, registrations and tests of this group.
# Selected server, wake-on-LAN subnet, product services, users, swap, pending login, BIOS.
list(APPEND ORV_INSPECTORS_NETWORK_SOURCES
)
list(APPEND ORV_INSPECTORS_NETWORK_REGISTRATIONS
)
