#include "inspectors/system/libxml2_api.h"

#include <dlfcn.h>
#include <libxml/tree.h>

#include <cstdlib>

namespace orv::system {

namespace {

using ReadFileFn = xmlDoc* (*)(const char*, const char*, int);
using ReadMemoryFn = xmlDoc* (*)(const char*, int, const char*, const char*, int);
using FreeDocFn = void (*)(xmlDoc*);
using RootElementFn = xmlNode* (*)(const xmlDoc*);
using GetPropFn = xmlChar* (*)(const xmlNode*, const xmlChar*);
using FreeFn = void (*)(void*);

base::CheckedMutex pathsLock;
std::vector<std::string>& Paths() ORV_REQUIRES(pathsLock) {
  static std::vector<std::string> paths{"libxml2.so.2", "libxml2.so"};
  return paths;
}

LibXML2API& Instance() {
  static LibXML2API instance;
  return instance;
}

}  // namespace

const LibXML2API& LibXML2API::the() {
  LibXML2API& instance = Instance();
  try {
    instance.open();
  } catch (const UNIXDynamicLib::OpenError&) {
    throw LibXML2APIOpenError();
  } catch (const UNIXDynamicLib::SymError&) {
    throw LibXML2APISymError();
  }
  return instance;
}

void LibXML2API::SetLibraryPaths(std::vector<std::string> paths) {
  base::CheckedHold hold(pathsLock);
  Paths() = std::move(paths);
}

void LibXML2API::CloseForTests() {
  Instance().close(kNoThrow);
}

int LibXML2API::specifyOpenMode() {
  return RTLD_LAZY;
}

void LibXML2API::specifyLibPaths() {
  base::CheckedHold hold(pathsLock);
  for (const std::string& path : Paths())
    nextLibPath(path);
}

void LibXML2API::specifySymNames() {
  nextSymName("xmlReadFile", kRequired);
  nextSymName("xmlFreeDoc", kRequired);
  nextSymName("xmlDocGetRootElement", kRequired);
  nextSymName("xmlGetProp", kRequired);
  nextSymName("xmlReadMemory", kRequired);
  nextSymName("xmlFree", kOptional);
}

LibXML2API::XMLDoc LibXML2API::own(xmlDoc* doc) const {
  XMLDoc result;
  if (doc == nullptr)
    return result;
  const auto freeDoc = reinterpret_cast<FreeDocFn>(getSym(kXmlFreeDoc));
  result.doc_ = std::shared_ptr<xmlDoc>(doc, [freeDoc](xmlDoc* d) { freeDoc(d); });
  return result;
}

LibXML2API::XMLDoc LibXML2API::doXMLReadFile(const char* file, const char* encoding,
                                             int options) const {
  const auto read = reinterpret_cast<ReadFileFn>(getSym(kXmlReadFile));
  return own(read(file, encoding, options));
}

LibXML2API::XMLDoc LibXML2API::doXMLReadMemory(const char* data, int size, const char* url,
                                               const char* encoding, int options) const {
  const auto read = reinterpret_cast<ReadMemoryFn>(getSym(kXmlReadMemory));
  return own(read(data, size, url, encoding, options));
}

xmlNode* LibXML2API::docGetRootElement(const XMLDoc& doc) const {
  if (!doc)
    return nullptr;
  return reinterpret_cast<RootElementFn>(getSym(kXmlDocGetRootElement))(doc.get());
}

std::optional<std::string> LibXML2API::getProp(xmlNode* node, const char* name) const {
  const auto getProp = reinterpret_cast<GetPropFn>(getSym(kXmlGetProp));
  xmlChar* value = getProp(node, reinterpret_cast<const xmlChar*>(name));
  if (value == nullptr)
    return std::nullopt;
  std::string text(reinterpret_cast<const char*>(value));
  // The library's release function when it exports one; its default is the C allocator's.
  FreeFn release = std::free;
  if (foundSym(kXmlFree))
    release = *reinterpret_cast<FreeFn*>(getSym(kXmlFree));
  release(value);
  return text;
}

}  // namespace orv::system
