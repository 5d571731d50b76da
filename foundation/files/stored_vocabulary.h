#pragma once

// Texts the agent writes into its own files and settings and reads back, fixed for every
// release that must read what an earlier one wrote:
//
//   FILESTR_...               header stamps: the first items of the site data file and of
//                             the site variables file, and the tags inside site data
//   cActionTag..., cActionValue...
//                             the tags and values of an action's state text
//   cActionLock...            the names and values of the action lock in the settings
//
// Header stamps are written and read as string items (WriteUTF8File / ReadUTF8File,
// foundation/base/numbers/stringy.h); a reader compares the item it reads with the stamp it
// expects, byte for byte (no case folding). An action's state text is, for each item in the order
// of cActionStateTags, the tag directly followed by its value (numbers in decimal, yes and
// no as cActionValueTrue and cActionValueFalse, the status as one of the status words),
// closed by cActionTagEnd: ":pending=0:id=12: ... :ec=0:".
//
// The constants are set before main runs (each is initialised before any static object
// of a file that includes this header) and are read-only afterwards; any thread may read
// them. The views point to string literals and never dangle.
//
// Example:
//   FileWriter writer(path, 0);
//   WriteUTF8File(FILESTR_SITEVARS, writer);
//   bool known = IsKnownSiteDataVersion(ReadUTF8File(reader));

#include <cstddef>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"

namespace orv::files {

// ---------------------------------------------------------------------------------------
// Header stamps.

inline const base::UStringRef<base::UTF8> FILESTR_SITE =
    base::U8(">RazovazevuDedoro Site Data File");
inline const base::UStringRef<base::UTF8> FILESTR_SITE_VERSION =
    base::U8(">Version 1.1.8");  // written now
inline const base::UStringRef<base::UTF8> FILESTR_SITE_VERSION_1_1_7 = base::U8(">Version 1.1.7");
inline const base::UStringRef<base::UTF8> FILESTR_SITE_VERSION_1_1_6 = base::U8(">Version 1.1.6");
inline const base::UStringRef<base::UTF8> FILESTR_SITE_VERSION_1_1_5 = base::U8(">Version 1.1.5");
inline const base::UStringRef<base::UTF8> FILESTR_SITE_VERSION_1_1_4 = base::U8(">Version 1.1.4");
inline const base::UStringRef<base::UTF8> FILESTR_SITE_VERSION_1_1_3 = base::U8(">Version 1.1.3");
inline const base::UStringRef<base::UTF8> FILESTR_SITE_VERSION_1_1_2 = base::U8(">Version 1.1.2");
inline const base::UStringRef<base::UTF8> FILESTR_SITE_VERSION_1_1_1 = base::U8(">Version 1.1.1");
inline const base::UStringRef<base::UTF8> FILESTR_SITE_VERSION_1_1_0 = base::U8(">Version 1.1.0");
inline const base::UStringRef<base::UTF8> FILESTR_SITE_VERSION_1_0_9 = base::U8(">Version 1.0.9");
inline const base::UStringRef<base::UTF8> FILESTR_SITE_VERSION_1_0_8 = base::U8(">Version 1.0.8");
inline const base::UStringRef<base::UTF8> FILESTR_SITE_VERSION_1_0_7 = base::U8(">Version 1.0.7");
inline const base::UStringRef<base::UTF8> FILESTR_SITE_VERSION_1_0_6 = base::U8(">Version 1.0.6");
inline const base::UStringRef<base::UTF8> FILESTR_SITE_VERSION_1_0_5 =
    base::U8(">Version 1.0.5");  // oldest read
inline const base::UStringRef<base::UTF8> FILESTR_END = base::U8(">End");
inline const base::UStringRef<base::UTF8> FILESTR_LASTCOUNTEDTAG = base::U8(">LastCountedtag");
inline const base::UStringRef<base::UTF8> FILESTR_SITEFLAGSTAG = base::U8(">SiteFlagsTag");
inline const base::UStringRef<base::UTF8> FILESTR_SITEVARS = base::U8(">PragSite Vars File");
inline const base::UStringRef<base::UTF8> FILESTR_SITEVARS_VERSION = base::U8(">Version 1.0.1");

// True when the text is exactly one of the site data versions above, 1.0.5 to 1.1.8.
bool IsKnownSiteDataVersion(const base::UStringRef<base::UTF8>& text);

// ---------------------------------------------------------------------------------------
// Action-state tags and values (byte ranges without a terminating NUL).

inline const base::ConstData cActionTagPending(":pending=");                 // yes or no
inline const base::ConstData cActionTagId(":id=");                           // unsigned 64-bit
inline const base::ConstData cActionTagDateTrue(":pt=");                     // unsigned 32-bit
inline const base::ConstData cActionTagDateFalse(":ct=");                    // unsigned 32-bit
inline const base::ConstData cActionTagConstrained(":constrained=");         // yes or no
inline const base::ConstData cActionTagConstraint(":constraint=");           // unsigned 8-bit
inline const base::ConstData cActionTagSystemConstraint(":sysconstraint=");  // unsigned 8-bit
inline const base::ConstData cActionTagDownloadFailed(":df=");               // unsigned 8-bit
inline const base::ConstData cActionTagFirstActiveCount(":fac=");            // unsigned 16-bit
inline const base::ConstData cActionTagActiveCount(":ac=");                  // unsigned 16-bit
inline const base::ConstData cActionTagActiveLineNumber(":al=");             // unsigned 16-bit
inline const base::ConstData cActionTagActiveStartTime(":ast=");             // unsigned 32-bit
inline const base::ConstData cActionTagLastActiveLineNumber(":lal=");        // unsigned 16-bit
inline const base::ConstData cActionTagLastActiveTime(":lat=");              // unsigned 32-bit
inline const base::ConstData cActionTagLastChangeTime(":lct=");              // unsigned 32-bit
inline const base::ConstData cActionTagWaitingForDownloads(":wfd=");         // yes or no
inline const base::ConstData cActionTagActive(":act=");                      // yes or no
inline const base::ConstData cActionTagStatus(":s=");                        // a status word
inline const base::ConstData cActionTagPendingRestart(":pr=");               // yes or no
inline const base::ConstData cActionTagPendingLogin(":pl=");                 // yes or no
inline const base::ConstData cActionTagActionId(":aid=");                    // unsigned 32-bit
inline const base::ConstData cActionTagSubActionOrdinal(":sao=");            // unsigned 32-bit
inline const base::ConstData cActionTagExitCode(":ec=");                     // signed 32-bit
inline const base::ConstData cActionTagEnd(":");                             // closes the text
inline const base::ConstData cActionValueTrue("1");
inline const base::ConstData cActionValueFalse("0");

// The tags in the order the state text is written, cActionTagPending to cActionTagExitCode;
// cActionTagEnd follows the last value.
inline constexpr size_t kActionStateTagCount = 23;
inline const base::ConstData cActionStateTags[kActionStateTagCount] = {
    cActionTagPending,
    cActionTagId,
    cActionTagDateTrue,
    cActionTagDateFalse,
    cActionTagConstrained,
    cActionTagConstraint,
    cActionTagSystemConstraint,
    cActionTagDownloadFailed,
    cActionTagFirstActiveCount,
    cActionTagActiveCount,
    cActionTagActiveLineNumber,
    cActionTagActiveStartTime,
    cActionTagLastActiveLineNumber,
    cActionTagLastActiveTime,
    cActionTagLastChangeTime,
    cActionTagWaitingForDownloads,
    cActionTagActive,
    cActionTagStatus,
    cActionTagPendingRestart,
    cActionTagPendingLogin,
    cActionTagActionId,
    cActionTagSubActionOrdinal,
    cActionTagExitCode,
};

// Status words.
inline const base::UStringRef<base::UTF8> cActionValueRunning = base::U8("Running");
inline const base::UStringRef<base::UTF8> cActionValueExecuted = base::U8("Executed");
inline const base::UStringRef<base::UTF8> cActionValueNotRelevant = base::U8("Not Relevant");
inline const base::UStringRef<base::UTF8> cActionValueWaiting = base::U8("Waiting");
inline const base::UStringRef<base::UTF8> cActionValueNotExecuted = base::U8("Not Executed");
inline const base::UStringRef<base::UTF8> cActionValueFailed = base::U8("Failed");

// ---------------------------------------------------------------------------------------
// The action lock.

inline const base::UStringRef<base::UTF8> cActionLockSettingName = base::U8("__LockState");
inline const base::UStringRef<base::UTF8> cActionLockIndefiniteValue =
    base::U8("true");  // locked, no end
inline const base::UStringRef<base::UTF8> cActionLockUnlockedValue = base::U8("false");
inline const base::UStringRef<base::UTF8> cActionLockControllerValueName =
    base::U8("ActionLockController");
inline const base::UStringRef<base::UTF8> cActionLockNobodyString = base::U8("nobody");
inline const base::UStringRef<base::UTF8> cActionLockClientString =
    base::U8("client");  // set locally
inline const base::UStringRef<base::UTF8> cActionLockConsoleString =
    base::U8("console");  // the console
// Earlier names of the lock's start and expiry values, read when an old lock is carried
// over.
inline const base::UStringRef<base::UTF8> cActionLockEffectiveValueName =
    base::U8("ActionLockEffective");
inline const base::UStringRef<base::UTF8> cActionLockExpireValueName = base::U8("ActionLockExpire");
// The initial lock state from the masthead.
inline const base::UStringRef<base::UTF8> cActionLockOnString = base::U8("on");
inline const base::UStringRef<base::UTF8> cActionLockOffString = base::U8("off");

}  // namespace orv::files
