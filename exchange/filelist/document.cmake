# Sources of this group (appended to ORV_SITES_FILELIST_SOURCES) and its tests.
list(APPEND ORV_SITES_FILELIST_SOURCES
  header_set.cpp
  directory_headers.cpp
  file_list_reader.cpp
  file_list_entry.cpp
  multipart_reader.cpp
  signature_policy.cpp
)

orv_add_test(sites_filelist_header_set_test SOURCES header_set_test.cpp
  LIBS orv_sites_filelist)
orv_add_test(sites_filelist_directory_headers_test SOURCES directory_headers_test.cpp
  LIBS orv_sites_filelist)
# One list at a time, over documents written here.
orv_add_test(sites_filelist_file_list_reader_test SOURCES file_list_reader_test.cpp
  LIBS orv_sites_filelist)
# Whole documents: signed by the example deployment with the openssl command, collections,
# compressed documents made by Python's zlib.
orv_add_test(sites_filelist_multipart_reader_test SOURCES multipart_reader_test.cpp
  LIBS orv_sites_filelist orv_masthead_test_support orv_trust_test_support
  FIXTURES masthead_fixtures)
# The directory request against a scripted relay on loopback.
orv_add_test(sites_filelist_directory_exchange_test SOURCES directory_exchange_test.cpp
  LIBS orv_sites_filelist orv_net_test_support orv_crypto_test_support)
# The directories of the test sites that the relay serves, read under the masthead's policy.
orv_add_test(sites_filelist_test_site_documents_test SOURCES test_site_documents_test.cpp
  LIBS orv_sites_filelist orv_site_test_support orv_masthead_test_support
  FIXTURES masthead_fixtures)
# A list whose signature fails, measured: the memory its refusal holds at once, whatever its
# size (the program counts operator new's blocks).
orv_add_test(sites_filelist_refused_list_memory_test
  SOURCES refused_list_memory_test.cpp ${PROJECT_SOURCE_DIR}/testing/foundation/held_memory.cpp
  LIBS orv_sites_filelist orv_masthead_test_support orv_trust_test_support
  FIXTURES masthead_fixtures)
