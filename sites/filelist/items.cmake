# Sources of this group (appended to ORV_SITES_FILELIST_SOURCES) and its tests.
list(APPEND ORV_SITES_FILELIST_SOURCES
  compressed_file.cpp
  file_transform.cpp
  file_item.cpp
)

# Compressed files against Python's zlib and a CRC-32/BZIP2 written in Python.
orv_add_test(sites_filelist_compressed_file_test SOURCES compressed_file_test.cpp
  LIBS orv_sites_filelist)

# Agent transforms; encrypted files made by the openssl command.
orv_add_test(sites_filelist_file_transform_test SOURCES file_transform_test.cpp
  LIBS orv_sites_filelist orv_crypto_test_support)

# File-list items and their metadata records, sealed by the openssl command.
orv_add_test(sites_filelist_file_item_test SOURCES file_item_test.cpp
  LIBS orv_sites_filelist orv_crypto_test_support)
