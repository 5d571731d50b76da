#pragma once

// The storage layout: where the agent keeps its files.
//
// StoragePath holds three roots and derives every reserved folder and file of the agent's
// own layout from them:
//   executable location   the running agent program file itself (not its folder)
//   storage root          "/var/opt/ORVClient" on a real installation
//   library root          "/opt/ORVClient/ORVLib"
// The process entries set the roots before anything asks for a location (the agent's
// platform set-up uses kDefaultStorageRoot and kDefaultLibRoot; the query tools use the
// configured folders). Tests set their own temporary roots and call
// StoragePath::StoragePathMemManager::Release between cases.
//
// Derived locations are cached: built on the first call from their base and the reserved
// name, then kept until the process ends, so setting a root again does not move a location
// already derived from it. Under the storage root:
//   __ORVData                      GetDataLocation (also GetTemporaryLocation)
//     __Global                     GetGlobalLocation
//       Options, addsite.bmp, Logs, ActionHistory.db, PowerHistory.db, UserSettings.db,
//       RelayChain
//     __UISupport, __UICache, __UISession
// Reference in the library root; XORVClientUI and TriggerClientUI beside the executable.
//
// The reserved names are the cRESERVED_ constants below (constant-initialised character
// arrays: usable from any static initialiser; wrap one with U8() for a UStringRef).
//
// Names from outside (entries of site archives) become one path component through
// ConditionNameComponent, which refuses anything that could leave the folder it is put in.
//
// Threads: the roots are set and the cached getters first called on the main thread during
// start-up; afterwards any thread may read them. Nothing is locked.
//
// Example:
//   StoragePath::SetStorageLocation(FileLocation(U8(StoragePath::kDefaultStorageRoot)));
//   StoragePath::Create(true);                              // __ORVData, __Global, Logs, ...
//   FileLocation today = StoragePath::GetLogFileLocation(date);   // .../Logs/20240131.log

#include <cstdint>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/url.h"

namespace orv::files {

class SiteMap;

inline constexpr char cRESERVED_FILENAME_UIAPP[] = "XORVClientUI";
inline constexpr char cRESERVED_FILENAME_UITRIGGERAPP[] = "TriggerClientUI";
inline constexpr char cRESERVED_DIRECTORY_UIREFERENCE[] = "Reference";
inline constexpr char cRESERVED_DIRECTORY_DATA[] = "__ORVData";
inline constexpr char cRESERVED_DIRECTORY_GLOBAL[] = "__Global";
inline constexpr char cRESERVED_DIRECTORY_UISUPPORT[] = "__UISupport";
inline constexpr char cRESERVED_DIRECTORY_UICACHE[] = "__UICache";
inline constexpr char cRESERVED_DIRECTORY_UISESSION[] = "__UISession";
inline constexpr char cRESERVED_UIIMAGE_FILENAME[] = "_clientui.ico";
inline constexpr char cRESERVED_FILENAME_REPORT[] = "__report";
inline constexpr char cRESERVED_FAST_EVAL_FILENAME_REPORT[] = "__fasteval_report";
inline constexpr char cRESERVED_FILENAME_GLOBAL_OPTIONS[] = "Options";
inline constexpr char cRESERVED_FILENAME_TEMPORARY_BITMAP[] = "addsite.bmp";
inline constexpr char cRESERVED_DIRECTORY_LOGGING[] = "Logs";
inline constexpr char cRESERVED_DIRECTORY_ACTIONHISTORY[] = "ActionHistory.db";
inline constexpr char cRESERVED_DIRECTORY_POWERHISTORY[] = "PowerHistory.db";
inline constexpr char cRESERVED_DIRECTORY_USERSETTINGS[] = "UserSettings.db";
inline constexpr char cRESERVED_DIRECTORY_RELAYCHAIN[] = "RelayChain";
inline constexpr char cRESERVED_FILENAME_REVOCATIONSTORE[] = "__revocations";
inline constexpr char cRESERVED_FILENAME_FULL_REPORT_NEEDED[] = "__fullReportNeeded";
inline constexpr char cRESERVED_FILENAME_REPORT_SEQUENCE_DATA[] = "ReportSequenceData";
inline constexpr char cRESERVED_USAGE_DIRECTORY_STATISTICS[] = "UsageData";
inline constexpr char cRESERVED_DIRECTORY_DOWNLOAD[] = "__Download";
// In the data folder: the folders whose removal a stop ended, removed at a later start.
inline constexpr char cRESERVED_DIRECTORY_REMOVED[] = "__Removed";
inline constexpr char cRESERVED_DIRECTORY_DEBUGDOWNLOAD[] = "__DebugDownload";
inline constexpr char cRESERVED_DIRECTORY_CACHE[] = "__Cache";
inline constexpr char cRESERVED_DIRECTORY_PEERCACHE[] = "__PeerCache";
inline constexpr char cRESERVED_DIRECTORY_PLUGINS[] = "__Plugins";
inline constexpr char cRESERVED_CLIENT_KEYSTORAGE_DIR[] = "KeyStorage";
inline constexpr char cRESERVED_CLIENT_KEYSTORAGE_KEY[] = "__ClientKey.pvk";
inline constexpr char cRESERVED_CLIENT_KEYSTORAGE_CERT_REQUEST[] = "__ClientCertRequest.req";
inline constexpr char cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE[] = "__ClientCertificate.crt";
inline constexpr char cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE[] =
    "__ClientCACertificate.crt";
inline constexpr char cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_LEGACY[] =
    "__ClientCertLegacy.crt";
inline constexpr char cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE_LEGACY[] =
    "__ClientCACertLegacy.crt";
inline constexpr char cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_CHAIN[] =
    "__ClientCertificateChain.crt";
inline constexpr char cRESERVED_FILENAME_RELAYLIST[] = "Relays.dat";
inline constexpr char cRESERVED_CERTIFICATES_FILENAME[] = "CertStore.dat";
inline constexpr char cRESERVED_FILENAME_REVOCATIONDAT[] = "Revocations.dat";
inline constexpr char cRESERVED_FILENAME_COMPUTERS_REVOCATIONSLIST[] = "ComputersRevoked.crl";
inline constexpr char cRESERVED_APPEND_FILENAME[] = "__appendfile";
inline constexpr char cRESERVED_CREATE_FILENAME[] = "__createfile";
inline constexpr char cRESERVED_PROFILE_TEMPNAME[] = "__ofile.htm";
inline constexpr char cRESERVED_DIRECTORY_LOCAL[] = "__Local";
inline constexpr char cRESERVED_SITE_DELETED_STORE[] = "Deleted";
inline constexpr char cRESERVED_SITE_SITEDATA_DB[] = "SiteData.db";
inline constexpr char cRESERVED_SITE_FILELIST[] = "FileList";
inline constexpr char cRESERVED_SITE_FILELIST_NEW[] = "FileLNew";
inline constexpr char cRESERVED_SITE_MASTHEAD[] = "Masthead";
inline constexpr char cRESERVED_SITE_ALTERNATE_MASTHEAD[] = "masthead";
inline constexpr char cRESERVED_SITE_SITEDATA[] = "SiteData";
inline constexpr char cRESERVED_SITE_SITEDATATEMP[] = "SiteTemp";
inline constexpr char cRESERVED_SITE_PROFILE[] = "SiteVars";
inline constexpr char cRESERVED_PROFILE_FILENAME[] = "Profile.htm";
inline constexpr char cRESERVED_SITE_ICONFILENAME[] = "siteicon.bmp";
inline constexpr char cRESERVED_SITE_ICONFILENAME_SMALL[] = "siteicos.bmp";
inline constexpr char cRESERVED_SITE_ICONFILENAME_LARGE[] = "siteicol.bmp";
inline constexpr char cRESERVED_DIRECTORY_NOTATIONS[] = "Tmp";
inline constexpr char cRESERVED_DIRECTORY_GATHERING[] = "Get";
inline constexpr char cRESERVED_DIRECTORY_CARRIED_NOTATIONS[] = "Carried";
inline constexpr char cRESERVED_DIRECTORY_COMPLIANCE_DOCS[] = "__Compliance";
inline constexpr char cRESERVED_TECH_SUPPRT_SITE_NAME[] = "Velkor";
inline constexpr char cRESERVED_COMPANY_NAME[] = "Velkor";
inline constexpr char cRESERVED_MARKER[] = "__";
inline constexpr char cRESERVED_EXCEPTION_PREFIX[] = "__ok";
inline constexpr char cRESERVED_FILE_EXTENSION_NOTATION_TEMP[] = ".tmp";

// A root asked for before it was set. The text is the class name.
class UnsetStorageLocation : public base::DebuggableException {};
class UnsetLibLocation : public base::DebuggableException {};
class UnsetExecutableLocation : public base::DebuggableException {};

class StoragePath {
 public:
  static constexpr char kDefaultStorageRoot[] = "/var/opt/ORVClient";
  static constexpr char kDefaultConfigurationRoot[] = "/etc/opt/ORVClient";
  static constexpr char kDefaultProgramRoot[] = "/opt/ORVClient";
  static constexpr char kDefaultLibRoot[] = "/opt/ORVClient/ORVLib";

  // Releases the roots and every cached location: at process exit, and between test cases
  // that each set their own roots.
  class StoragePathMemManager {
   public:
    ~StoragePathMemManager() { Release(); }
    static void Release();
  };

  // Each replaces its root with a copy of the location.
  static void SetExecutableLocation(const FileLocation& location);
  static void SetStorageLocation(const FileLocation& location);
  static void SetLibLocation(const FileLocation& location);

  // UnsetExecutableLocation, UnsetStorageLocation, UnsetLibLocation when never set. Every
  // getter built on a root passes that exception on and stays unbuilt.
  static const FileLocation& GetExecutableLocation();
  static const FileLocation& GetStorageLocation();
  static const FileLocation& GetLibLocation();

  // Cached.
  static const FileLocation& GetDataLocation();
  static const FileLocation& GetGlobalLocation();
  static const FileLocation& GetUISupportLocation();
  static const FileLocation& GetUICacheLocation();
  static const FileLocation& DeprecatedGetUISessionLocation();
  static const FileLocation& GetGlobalOptionsFileLocation();
  static const FileLocation& GetTemporaryBitmapFileLocation();
  static const FileLocation& GetLogLocation();
  static const FileLocation& GetActionHistoryLocation();
  static const FileLocation& GetPowerHistoryLocation();
  static const FileLocation& GetUserSettingsLocation();
  static const FileLocation& GetRelayChainLocation();
  static const FileLocation& GetUIReferenceLocation();
  static const FileLocation& GetUIAppLocation();
  static const FileLocation& GetUITriggerAppLocation();

  // The data folder: temporary files are made there.
  static const FileLocation& GetTemporaryLocation();

  // The cached location, after making the folder when nothing at all is at its path
  // (ForceDirectoryExistenceWithRetry; its parent must exist). Something else already
  // there is left alone.
  static const FileLocation& CreateDataLocation();
  static const FileLocation& CreateGlobalLocation();
  static const FileLocation& CreateLogLocation();
  static const FileLocation& CreateRelayChainLocation();
  // The four above in order; false when any of them raised (folders made stay).
  static bool Create(bool unused);

  // ForceDeleteRecursive of the location when it is the data folder or lies below it.
  // Anything else, and any location with a "." or ".." component (which would reach
  // outside while looking like a descendant), is left alone without error.
  static void DeleteIfEqualToOrBelowDataLocation(const FileLocation& location);
  // The same test, then DeleteRecursiveAsFarAsPossible: what the system refuses to remove
  // (a mount point, an immutable mark) stays, the rest goes, and nothing is raised for it.
  // What stayed; nothing for a location left alone. A stop ends the removal as there.
  static RemovalLeftovers DeleteAsFarAsPossibleIfEqualToOrBelowDataLocation(
      const FileLocation& location, const RemovalStop& stop = RemovalStop());
  // A folder strictly below the data folder whose removal a stop ended, renamed at once into
  // the data folder's folder of removals ("__Removed", made when missing) under a name of
  // its own, so that a folder made again at its place starts empty; false, nothing moved,
  // when the location is left alone or the system refuses the rename (a mount point).
  static bool SetAsideForRemoval(const FileLocation& location);
  // Removes the folders set aside as far as the system lets it, asking the stop before each
  // entry: what a stop leaves goes at a later call. The leftovers of them all (the count of
  // the entries that stay, the first refusal); nothing when there were none.
  static RemovalLeftovers RemoveSetAside(const RemovalStop& stop);
  static FileLocation SetAsideLocation();

  // YYYYMMDD: the year in at least four digits, month and day in two.
  static base::AutoUString<base::UTF8> GetLogFileBaseName(const base::DateRecord& date);
  // In the log folder, ".log" / ".bkg" after the base name; not cached.
  static FileLocation GetLogFileLocation(const base::DateRecord& date);
  static FileLocation GetBackupLogFileLocation(const base::DateRecord& date);
  // The name without its extension read as YYYYMMDD (no range check); false, outputs
  // untouched, unless it is a run of decimal digits that fits 64 bits.
  static bool GetDateFromNameInFileLocation(const FileLocation& location, uint32_t& year,
                                            uint32_t& month, uint32_t& day);

  // "_clientui.ico" in the named folder of the data folder; not cached.
  static FileLocation GetUIImageLocation(const base::UStringRef<base::UTF8>& name);
  // The name begins with "__" and not with "__ok", both ignoring letter case.
  static bool IsReservedFileLocation(const FileLocation& location);
  // In the folder: the message file's name without its last extension, then ".dat" /
  // ".tmp".
  static FileLocation GetNotationFileLocation(const FileLocation& folder,
                                              const FileLocation& messageFile);
  static FileLocation GetTempNotationFileLocation(const FileLocation& folder,
                                                  const FileLocation& messageFile);
  static FileLocation TempProfileFileLocation(const FileLocation& folder);
  // The name with "__" in front, in the folder.
  static FileLocation MakeTempFileLocation(const FileLocation& folder,
                                           const base::UStringRef<base::UTF8>& name);
  static FileLocation StageLocation(const FileLocation& folder, const FileName& name);

  // Makes a name from outside safe as exactly one path component, as a view into the same
  // text: one trailing NUL is dropped; the text after the last "/" or "\" is kept. The
  // result never holds a separator. IllegalFileName when it would be empty, ".", "..", or
  // hold a NUL: such a name would name the folder itself, its parent, or something else
  // than what the C library sees.
  static base::UStringRef<base::UTF8> ConditionNameComponent(
      const base::UStringRef<base::UTF8>& text);

  // ---- Sites. Defined with the site registry (library orv_sites_registry, trust/registry/
  // site_paths.cpp), which CreateSiteNameFromMasthead consults. Site layout below the data
  // folder, built from the reserved names without looking at the disk:
  //   SiteData.db                          GetSiteDataDbLocation
  //   <site>/                              SiteAdviceLocation (the site's content files)
  //     __Local/                           GetSiteLocalLocation, SiteDataLocation(site folder)
  //       SiteData, SiteTemp, Deleted, Masthead, masthead, FileList, FileLNew, Tmp/, Get/,
  //       Carried/ (the notations a stopped update carries to the next), SiteVars
  //     __Download/, Profile.htm
  // Site names are UTF-8 texts: a site folder name is 1 or more bytes 0x20 to 0x7E other
  // than \ / : * ? < > | and is unique among the registered sites ignoring case.
  static FileLocation GetSiteDataDbLocation();
  static FileLocation SiteAdviceLocation(const base::UStringRef<base::UTF8>& siteName);
  static FileLocation GetSiteLocalLocation(const base::UStringRef<base::UTF8>& siteName);
  static FileLocation GetSiteDataFileLocation(const base::UStringRef<base::UTF8>& siteName);
  static FileLocation GetSiteDataTempFileLocation(const base::UStringRef<base::UTF8>& siteName);
  static FileLocation GetSiteMastheadLocation(const base::UStringRef<base::UTF8>& siteName);
  static FileLocation GetSiteDeletedStoreLocation(const base::UStringRef<base::UTF8>& siteName);
  // "SiteVars" in the local folder, and "Profile.htm" in the site folder, of the entry.
  static FileLocation SiteProfileLocation(const SiteMap& site);
  static FileLocation SiteProfileFileLocation(const SiteMap& site);

  // By folder: the agent passes the site folder to SiteDataLocation and
  // SiteDownloadLocation, the local folder to the others.
  static FileLocation SiteDataLocation(const FileLocation& siteFolder);
  static FileLocation SiteNotationLocation(const FileLocation& localFolder);
  static FileLocation SiteGatherLocation(const FileLocation& localFolder);
  static FileLocation SiteCarriedNotationsLocation(const FileLocation& localFolder);
  static FileLocation SiteDownloadLocation(const FileLocation& siteFolder);
  static FileLocation SiteMastheadLocation(const FileLocation& localFolder);
  static FileLocation SiteAlternateMastheadLocation(const FileLocation& localFolder);
  static FileLocation SiteFileList(const FileLocation& localFolder);
  static FileLocation SiteFileListNew(const FileLocation& localFolder);
  static FileLocation SiteProfileLocation(const FileLocation& folder);
  static FileLocation SiteProfileFileLocation(const FileLocation& folder);
  static FileLocation SiteIconLocation(const FileLocation& folder);
  static FileLocation SiteSmallIconLocation(const FileLocation& folder);
  static FileLocation SiteLargeIconLocation(const FileLocation& folder);
  // The document in the folder's "__Compliance" folder.
  static FileLocation SiteComplianceDoc(const FileLocation& folder,
                                        const base::UStringRef<base::UTF8>& document);
  static FileLocation LocalSiteFile(const FileLocation& folder, const FileName& name);
  // "__<n>.htm" in the folder, n a process-wide counter from 0 (main thread only).
  static FileLocation SiteTempHTMLFileLocation(const FileLocation& folder);

  // The name is one of "siteicon.bmp", "siteicol.bmp", "siteicos.bmp".
  static bool IsSiteIconFile(const FileLocation& location);
  static base::UStringRef<base::UTF8> GetTechSupportSiteName();
  // 0x20 to 0x7E, except \ / : * ? < > |.
  static bool IsValidFileNameCharacter(unsigned char c);
  // The text after the last "/" or "\", up to its first "."; "" for "".
  static base::AutoUString<base::UTF8> ConditionSiteName(const base::UStringRef<base::UTF8>& text);
  // The folder name for a site added from its masthead: the registered name of a site with
  // this URL; else the announced name (or the URL's text) conditioned and stripped to valid
  // characters ("Unnamed" when nothing is left), made unique ignoring case by ".0" to
  // ".1000"; "" when all of those are taken. Main thread only (reads the site registry).
  static base::AutoUString<base::UTF8> CreateSiteNameFromMasthead(
      const URL& siteLocator, const base::UStringRef<base::UTF8>& announcedName);
};

}  // namespace orv::files
