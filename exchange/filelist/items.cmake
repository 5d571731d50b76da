# Sources of this group (appended to ORV_SITES_FILELIST_SOURCES) and its tests.
list(APPEND ORV_SITES_FILELIST_SOURCES
  compressed_file.cpp
  file_transform.cpp
  file_item.cpp
  file_list_merger.cpp
  site_file_list.cpp
  site_file_list_reading.cpp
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

# Merging the leaf lists of one document.
orv_add_test(sites_filelist_file_list_merger_test SOURCES file_list_merger_test.cpp
  LIBS orv_sites_filelist)

# The site's file list and the receiver that fills it from a header and entries.
orv_add_test(sites_filelist_site_file_list_test SOURCES site_file_list_test.cpp
  LIBS orv_sites_filelist)

# Sites made by the test support's site maker, read back: list, agent fields, stored files.
orv_add_test(sites_filelist_made_site_test SOURCES made_site_test.cpp
  LIBS orv_sites_filelist orv_crypto_test_support)

# Stored documents of made sites, signed by the example deployment, read with and without a
# signature check.
orv_add_test(sites_filelist_site_file_list_reading_test SOURCES site_file_list_reading_test.cpp
  LIBS orv_sites_filelist orv_crypto_test_support
  FIXTURES example_deployment)
