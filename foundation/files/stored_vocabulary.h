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

// ---------------------------------------------------------------------------------------
// Header stamps.

inline const UStringRef<UTF8> FILESTR_SITE = U8(">RazovazevuDedoro Site Data File");
inline const UStringRef<UTF8> FILESTR_SITE_VERSION = U8(">Version 1.1.8");  // written now
inline const UStringRef<UTF8> FILESTR_SITE_VERSION_1_1_7 = U8(">Version 1.1.7");
inline const UStringRef<UTF8> FILESTR_SITE_VERSION_1_1_6 = U8(">Version 1.1.6");
inline const UStringRef<UTF8> FILESTR_SITE_VERSION_1_1_5 = U8(">Version 1.1.5");
inline const UStringRef<UTF8> FILESTR_SITE_VERSION_1_1_4 = U8(">Version 1.1.4");
inline const UStringRef<UTF8> FILESTR_SITE_VERSION_1_1_3 = U8(">Version 1.1.3");
inline const UStringRef<UTF8> FILESTR_SITE_VERSION_1_1_2 = U8(">Version 1.1.2");
inline const UStringRef<UTF8> FILESTR_SITE_VERSION_1_1_1 = U8(">Version 1.1.1");
inline const UStringRef<UTF8> FILESTR_SITE_VERSION_1_1_0 = U8(">Version 1.1.0");
inline const UStringRef<UTF8> FILESTR_SITE_VERSION_1_0_9 = U8(">Version 1.0.9");
inline const UStringRef<UTF8> FILESTR_SITE_VERSION_1_0_8 = U8(">Version 1.0.8");
inline const UStringRef<UTF8> FILESTR_SITE_VERSION_1_0_7 = U8(">Version 1.0.7");
inline const UStringRef<UTF8> FILESTR_SITE_VERSION_1_0_6 = U8(">Version 1.0.6");
inline const UStringRef<UTF8> FILESTR_SITE_VERSION_1_0_5 = U8(">Version 1.0.5");  // oldest read
inline const UStringRef<UTF8> FILESTR_END = U8(">End");
inline const UStringRef<UTF8> FILESTR_LASTCOUNTEDTAG = U8(">LastCountedtag");
inline const UStringRef<UTF8> FILESTR_SITEFLAGSTAG = U8(">SiteFlagsTag");
inline const UStringRef<UTF8> FILESTR_SITEVARS = U8(">PragSite Vars File");
inline const UStringRef<UTF8> FILESTR_SITEVARS_VERSION = U8(">Version 1.0.1");

// True when the text is exactly one of the site data versions above, 1.0.5 to 1.1.8.
bool IsKnownSiteDataVersion(const UStringRef<UTF8>& text);

// ---------------------------------------------------------------------------------------
// Action-state tags and values (byte ranges without a terminating NUL).

inline const ConstData cActionTagPending(":pending=");                 // yes or no
inline const ConstData cActionTagId(":id=");                           // unsigned 64-bit
inline const ConstData cActionTagDateTrue(":pt=");                     // unsigned 32-bit
inline const ConstData cActionTagDateFalse(":ct=");                    // unsigned 32-bit
inline const ConstData cActionTagConstrained(":constrained=");         // yes or no
inline const ConstData cActionTagConstraint(":constraint=");           // unsigned 8-bit
inline const ConstData cActionTagSystemConstraint(":sysconstraint=");  // unsigned 8-bit
inline const ConstData cActionTagDownloadFailed(":df=");               // unsigned 8-bit
inline const ConstData cActionTagFirstActiveCount(":fac=");            // unsigned 16-bit
inline const ConstData cActionTagActiveCount(":ac=");                  // unsigned 16-bit
inline const ConstData cActionTagActiveLineNumber(":al=");             // unsigned 16-bit
inline const ConstData cActionTagActiveStartTime(":ast=");             // unsigned 32-bit
inline const ConstData cActionTagLastActiveLineNumber(":lal=");        // unsigned 16-bit
inline const ConstData cActionTagLastActiveTime(":lat=");              // unsigned 32-bit
inline const ConstData cActionTagLastChangeTime(":lct=");              // unsigned 32-bit
inline const ConstData cActionTagWaitingForDownloads(":wfd=");         // yes or no
inline const ConstData cActionTagActive(":act=");                      // yes or no
inline const ConstData cActionTagStatus(":s=");                        // a status word
inline const ConstData cActionTagPendingRestart(":pr=");               // yes or no
inline const ConstData cActionTagPendingLogin(":pl=");                 // yes or no
inline const ConstData cActionTagActionId(":aid=");                    // unsigned 32-bit
inline const ConstData cActionTagSubActionOrdinal(":sao=");            // unsigned 32-bit
inline const ConstData cActionTagExitCode(":ec=");                     // signed 32-bit
inline const ConstData cActionTagEnd(":");                             // closes the text
inline const ConstData cActionValueTrue("1");
inline const ConstData cActionValueFalse("0");

// The tags in the order the state text is written, cActionTagPending to cActionTagExitCode;
// cActionTagEnd follows the last value.
inline constexpr size_t kActionStateTagCount = 23;
inline const ConstData cActionStateTags[kActionStateTagCount] = {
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
inline const UStringRef<UTF8> cActionValueRunning = U8("Running");
inline const UStringRef<UTF8> cActionValueExecuted = U8("Executed");
inline const UStringRef<UTF8> cActionValueNotRelevant = U8("Not Relevant");
inline const UStringRef<UTF8> cActionValueWaiting = U8("Waiting");
inline const UStringRef<UTF8> cActionValueNotExecuted = U8("Not Executed");
inline const UStringRef<UTF8> cActionValueFailed = U8("Failed");

// ---------------------------------------------------------------------------------------
// The action lock.

inline const UStringRef<UTF8> cActionLockSettingName = U8("__LockState");
inline const UStringRef<UTF8> cActionLockIndefiniteValue = U8("true");  // locked, no end
inline const UStringRef<UTF8> cActionLockUnlockedValue = U8("false");
inline const UStringRef<UTF8> cActionLockControllerValueName = U8("ActionLockController");
inline const UStringRef<UTF8> cActionLockNobodyString = U8("nobody");
inline const UStringRef<UTF8> cActionLockClientString = U8("client");    // set locally
inline const UStringRef<UTF8> cActionLockConsoleString = U8("console");  // the console
// Earlier names of the lock's start and expiry values, read when an old lock is carried
// over.
inline const UStringRef<UTF8> cActionLockEffectiveValueName = U8("ActionLockEffective");
inline const UStringRef<UTF8> cActionLockExpireValueName = U8("ActionLockExpire");
// The initial lock state from the masthead.
inline const UStringRef<UTF8> cActionLockOnString = U8("on");
inline const UStringRef<UTF8> cActionLockOffString = U8("off");
