#pragma once

// EvalContext: the inspector context of evaluations outside the agent's own content
// evaluation (the query tools' question files), and the base of the agent's context.
// Inspectors reach the agent's folders, sites, inspector modules, crypto functions,
// settings, FIPS state and DNS domain by cross-casting the thread's current context to the
// area they need (CurrentContextArea<Area>(), relevance/engine/inspector_context.h).
//
// Areas that are plain tables hold one function pointer per operation; an empty slot means
// the operation is not available here (the inspector reports its own context error).
// SetEvalContext fills them:
//   InspectorStorageContext   10 slots: the storage, executable, global, library and data
//                             folders (slot 5 stays empty) and four site folder builders
//   InspectorSiteContext      5 slots: site list head, current site, list instance number,
//                             group membership (left to the agent's context), custom site
//                             name by name
//   InspectorLibraryContext   2 slots: module lookup by name and by index
//   InspectorNetworkContext   no slot: the DNS name has the inspectors' own seam
//   InspectorProcessTableContext  9 slots: the process table's lookups
//                             (inspectors/system/process_table_context.h; the application
//                             event slot stays empty)
// and the polymorphic areas are the crypto area (with the interrupter given to the
// constructor, so long file hashing can be interrupted), the settings area and the FIPS
// area. The base folder of relative file names starts empty (the process's current folder);
// the agent's running action sets its site's folder there.
//
// Failures: SetEvalContext with loadSites passes on the errors of loading the site list
// (SiteMapHolder::FindAll). A missing custom site setting is an empty name, not an error.
//
// Threads: a context and the module list are used on the thread that evaluates;
// SetEvalContext must not run while an evaluation uses the same context.
//
// Example:
//   EvalContext context(nullptr);
//   SetEvalContext(context, true);                       // the site list is read from disk
//   InspectorContextMaintainer current(&context);
//   CurrentContextArea<InspectorStorageContext>().globalLocation();   // .../__Global

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "trust/crypto/crypto_inspector_context.h"
#include "foundation/files/file_location.h"
#include "inspectors/system/process_table_context.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/file_base_folder_context.h"
#include "foundation/settings/subsection_store.h"
#include "trust/signatures/eval_fips_context.h"

namespace orv::files {
class SiteMap;
class URL;
}  // namespace orv::files

namespace orv::evaluation {

struct InspectorGroupData;

// A location maker supplied by an inspector: from a parent folder and a child name to the
// location the inspector keeps (it owns what it returns).
using InspectorLocationMaker = files::FileLocation* (*)(const files::FileLocation& parent,
                                                        const base::UStringRef<base::UTF8>& name);

class InspectorStorageContext {
 public:
  virtual ~InspectorStorageContext();
  const files::FileLocation& (*storageLocation)() = nullptr;
  const files::FileLocation& (*executableLocation)() = nullptr;
  const files::FileLocation& (*globalLocation)() = nullptr;
  const files::FileLocation& (*libLocation)() = nullptr;
  void (*unused)() = nullptr;
  const files::FileLocation& (*dataLocation)() = nullptr;
  files::FileLocation* (*siteAdviceLocation)(InspectorLocationMaker,
                                             const base::UStringRef<base::UTF8>&) = nullptr;
  files::FileLocation* (*siteDataLocation)(InspectorLocationMaker,
                                           const files::FileLocation&) = nullptr;
  files::FileLocation* (*profileLocation)(InspectorLocationMaker, const files::SiteMap&) = nullptr;
  files::FileLocation* (*profileFileLocation)(InspectorLocationMaker,
                                              const files::SiteMap&) = nullptr;
};

class InspectorSiteContext {
 public:
  virtual ~InspectorSiteContext();
  files::SiteMap* (*list)() = nullptr;
  files::SiteMap* (*currentSite)() = nullptr;
  std::uint32_t (*instance)() = nullptr;
  // A computer-group item by content id and site URL (AdviceList::GetGroupFromId); tick,
  // when given, runs now and then during the search.
  bool (*groupMembership)(unsigned long long id, const files::URL& site, InspectorGroupData* out,
                          void (*tick)(), bool unused) = nullptr;
  base::AutoUString<base::UTF8> (*customSiteName)(const base::UStringRef<base::UTF8>& name) =
      nullptr;
};

struct InspectorLibraryInfo;

class InspectorLibraryContext {
 public:
  virtual ~InspectorLibraryContext();
  const InspectorLibraryInfo* (*find)(const unsigned char* name, unsigned length) = nullptr;
  const InspectorLibraryInfo* (*findByNumber)(unsigned index) = nullptr;
};

// The network area: empty, as the "dns name" inspector reads the name through its own seam
// (inspectors/network/operating_system.h, SetDnsNameSource), which each program installs.
class InspectorNetworkContext {
 public:
  virtual ~InspectorNetworkContext();
};

class EvalContext : public relevance_engine::InspectorContext,
                    public InspectorStorageContext,
                    public InspectorSiteContext,
                    public InspectorLibraryContext,
                    public crypto::OpenSSLCryptoInspectorContext,
                    public settings::ORVSettingsContext,
                    public signatures::EvalFipsContext,
                    public InspectorNetworkContext,
                    public system::InspectorProcessTableContext,
                    public types::FileBaseFolderContext {
 public:
  // Every table slot empty; interrupter (null allowed, borrowed) serves the crypto area.
  explicit EvalContext(const relevance_engine::InspectorInterrupter* interrupter);
  ~EvalContext() override;
};

// Fills the tables (group membership keeps what it holds). loadSites: read the site list
// from the site database first, without cleanup (the query tools run outside the agent).
void SetEvalContext(EvalContext& context, bool loadSites);

// One loaded inspector module: handle 0 is the host program.
struct InspectorLibraryInfo {
  std::uint64_t handle = 0;
  std::string name;
};

// The loaded inspector modules; created on first use, destroyed at process exit.
class InspectorLibraryList {
 public:
  static InspectorLibraryList& The();

  void Add(std::uint64_t handle, const std::string& name);
  // The first entry whose name has exactly these length bytes; null when none.
  const InspectorLibraryInfo* Find(const unsigned char* name, unsigned length) const;
  // Null for an index at or beyond the count.
  const InspectorLibraryInfo* FindByNumber(unsigned index) const;
  unsigned Count() const;
  void Clear();

  static const InspectorLibraryInfo* SFind(const unsigned char* name, unsigned length);
  static const InspectorLibraryInfo* SFindByNumber(unsigned index);

 private:
  InspectorLibraryList() = default;
  std::vector<InspectorLibraryInfo> entries;
};

// The site folder builders installed in the storage area.
namespace InspectorStoragePath {
files::FileLocation* InspectorSiteAdviceLocation(InspectorLocationMaker maker,
                                                 const base::UStringRef<base::UTF8>& siteName);
files::FileLocation* InspectorSiteDataLocation(InspectorLocationMaker maker,
                                               const files::FileLocation& siteFolder);
files::FileLocation* InspectorProfileLocation(InspectorLocationMaker maker,
                                              const files::SiteMap& site);
files::FileLocation* InspectorProfileFileLocation(InspectorLocationMaker maker,
                                                  const files::SiteMap& site);
}  // namespace InspectorStoragePath

// The value stored under name in the "CustomSites" settings subsection; empty when none.
base::AutoUString<base::UTF8> LookupCustomSiteName(const base::UStringRef<base::UTF8>& name);

}  // namespace orv::evaluation
