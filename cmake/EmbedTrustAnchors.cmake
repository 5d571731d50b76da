# Writes the C++ source that holds the built-in certificates of trust/signatures/builtin_certificates.cpp
# as DER bytes.
#
#   cmake -DANCHORS=<folder> -DOUTPUT=<file.cpp> -P EmbedTrustAnchors.cmake
#
# <folder> holds the five files named in trust/signatures/CMakeLists.txt; each must decode as one DER
# certificate, which the program checks when it first uses it.
set(files
  velkor.der kVelkor
  velkor-4096.der kVelkor4096
  action-site-registrar.der kActionSiteRegistrar
  action-site-registrar-4096.der kActionSiteRegistrar4096
  velkor-sarnel-registrar.der kVelkorSarnelRegistrar)

set(text "// Made by the build from ${ANCHORS} (cmake/EmbedTrustAnchors.cmake); not to be edited.\n")
string(APPEND text "#include <cstddef>\n\nnamespace orv::signatures::builtin_certificate_data {\n")
list(LENGTH files count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET files ${i} file)
  list(GET files ${j} symbol)
  if(NOT EXISTS ${ANCHORS}/${file})
    message(FATAL_ERROR "missing trust anchor ${ANCHORS}/${file}")
  endif()
  file(READ ${ANCHORS}/${file} hex HEX)
  string(LENGTH "${hex}" digits)
  if(digits EQUAL 0)
    message(FATAL_ERROR "empty trust anchor ${ANCHORS}/${file}")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x..," 16 row)  # CMake's expressions have no counted repetition
  string(REGEX REPLACE "(${row})" "\\1\n    " bytes "${bytes}")
  string(APPEND text "\n// ${file}\nextern const unsigned char ${symbol}[] = {\n    ${bytes}};\n")
  string(APPEND text "extern const std::size_t ${symbol}Size = sizeof ${symbol};\n")
endforeach()
string(APPEND text "\n}  // namespace orv::signatures::builtin_certificate_data\n")

# Written only when changed, so that a rerun does not rebuild the library.
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
