#pragma once

// LibXML2API: the system's libxml2, loaded at run time on first use (UNIXDynamicLib), so
// that a machine without it still runs the agent: only the readers that need XML fail,
// with LibXML2APIOpenError ("Can not open libxml2 library") or LibXML2APISymError
// ("Symbol(s) missing from libxml2 library"), and the next use tries again.
//
// XMLDoc shares one parsed document among its copies and frees it through the binding
// when the last copy goes; a failed parse is an empty XMLDoc.
//
// Example:
//   const LibXML2API& xml = LibXML2API::the();
//   LibXML2API::XMLDoc doc = xml.doXMLReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
//   if (doc) Show(xml.getProp(xml.docGetRootElement(doc), "name").value_or(""));
//
// Threads: any; the first use and the load are guarded by the binding's lock.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "inspectors/system/unix_dynamic_lib.h"
#include "relevance/types/inspector_defined_error.h"

struct _xmlDoc;
struct _xmlNode;

namespace orv::system {

class LibXML2APIAccessFailure : public types::InspectorDefinedError {};

class LibXML2APIOpenError : public LibXML2APIAccessFailure {
 public:
  base::ConstData Message() const override {
    return base::ConstData("Can not open libxml2 library");
  }
};

class LibXML2APISymError : public LibXML2APIAccessFailure {
 public:
  base::ConstData Message() const override {
    return base::ConstData("Symbol(s) missing from libxml2 library");
  }
};

class LibXML2API : public UNIXDynamicLib {
 public:
  // Index of each function in the binding.
  enum SymIndex : int {
    kXmlReadFile = 0,
    kXmlFreeDoc = 1,
    kXmlDocGetRootElement = 2,
    kXmlGetProp = 3,
    kXmlReadMemory = 4,
    kXmlFree = 5,  // the library's release function (a variable); optional
  };

  class XMLDoc {
   public:
    XMLDoc() = default;
    explicit operator bool() const { return doc_ != nullptr; }
    _xmlDoc* get() const { return doc_.get(); }

   private:
    friend class LibXML2API;
    std::shared_ptr<_xmlDoc> doc_;
  };

  // The process-wide binding, opened (again, after a failure) on every call.
  static const LibXML2API& the();

  // The files tried in order. The default is the system's libxml2 found by the loader;
  // tests give their own before the first use (or after CloseForTests).
  static void SetLibraryPaths(std::vector<std::string> paths);
  static void CloseForTests();

  XMLDoc doXMLReadFile(const char* file, const char* encoding, int options) const;
  XMLDoc doXMLReadMemory(const char* data, int size, const char* url, const char* encoding,
                         int options) const;
  _xmlNode* docGetRootElement(const XMLDoc& doc) const;
  // The attribute's text, or nothing when absent; libxml2's copy is released here.
  std::optional<std::string> getProp(_xmlNode* node, const char* name) const;

 protected:
  int specifyOpenMode() override;
  void specifyLibPaths() override;
  void specifySymNames() override;

 private:
  XMLDoc own(_xmlDoc* doc) const;
};

}  // namespace orv::system
