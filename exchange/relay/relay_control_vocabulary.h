#pragma once

// The relay control vocabulary: every word of the protocol the agent speaks with its parent
// relay or the root server about itself (registration, relay queries, command polls, the
// persistent connection), as one set of named constants. Every module that speaks the
// protocol includes this header; the constants are inline, so each inclusion names the same
// object and the values cannot drift apart between modules.
//
// Names and values are case sensitive as written. The constants are views of literals, set
// when the program starts: they are read-only, live for the whole program and may be used
// from any thread, but not from the static initialisers of other files, which may run first.
//
// Further response headers that registration reads by literal name (with the colon) are at
// the end; the formats of their values are read by exchange/relay/registration_headers.h.
//
// Example:
//   AutoUString<UTF8> query = MakeUString(cREQUESTTYPE_STRING);
//   query += U8("=");
//   query += cVERSION_STRING;          // "RequestType=Version"

#include <span>

#include "foundation/base/text/ustring.h"

namespace orv::relay {

// Request types (values of the query field cREQUESTTYPE_STRING); the agent sends the first seven.
inline const base::UStringRef<base::UTF8> cREGISTERME_STRING = base::U8("RegisterMe");
inline const base::UStringRef<base::UTF8> cREGISTERME60_STRING = base::U8("RegisterMe60");
inline const base::UStringRef<base::UTF8> cINVALIDATEANDREREGISTERME_STRING =
    base::U8("InvalidateAndReRegisterMe");
inline const base::UStringRef<base::UTF8> cVERSION_STRING = base::U8("Version");
inline const base::UStringRef<base::UTF8> cGETCOMPUTERID_STRING = base::U8("GetComputerID");
inline const base::UStringRef<base::UTF8> cISDESCENDANT_STRING = base::U8("IsDescendant");
inline const base::UStringRef<base::UTF8> cFETCHCOMMANDS_STRING = base::U8("FetchCommands");
inline const base::UStringRef<base::UTF8> cBULKREGISTERME_STRING = base::U8("BulkRegisterMe");
inline const base::UStringRef<base::UTF8> cDOWNLOADAVAILABLE_STRING = base::U8("DownloadAvailable");
inline const base::UStringRef<base::UTF8> cNOTIFYALLCLIENTS_STRING = base::U8("NotifyAllClients");
inline const base::UStringRef<base::UTF8> cNOTIFYCLIENT_STRING = base::U8("NotifyClient");
inline const base::UStringRef<base::UTF8> cSEQUENCEUPDATE_STRING =
    base::U8("UpdateSequenceNumbers");
inline const base::UStringRef<base::UTF8> cREPLICATE_STRING = base::U8("Replicate");
inline const base::UStringRef<base::UTF8> cTRIGGERREPLICATE_STRING = base::U8("TriggerReplicate");
inline const base::UStringRef<base::UTF8> cPUSHNOTIFICAATION_STRING = base::U8("PushNotification");

// Query field names; the agent sends the first twelve.
inline const base::UStringRef<base::UTF8> cREQUESTTYPE_STRING = base::U8("RequestType");
inline const base::UStringRef<base::UTF8> cCLIENTVERSION_STRING = base::U8("ClientVersion");
inline const base::UStringRef<base::UTF8> cBODY_STRING = base::U8("Body");
inline const base::UStringRef<base::UTF8> cSEQUENCE_NUMBER = base::U8("SequenceNumber");
inline const base::UStringRef<base::UTF8> cMINRELAYVERSION_STRING = base::U8("MinRelayVersion");
inline const base::UStringRef<base::UTF8> cCANHANDLEMVPINGS_STRING = base::U8("CanHandleMVPings");
inline const base::UStringRef<base::UTF8> cMINHOPS_STRING = base::U8("MinHops");
inline const base::UStringRef<base::UTF8> cMAXHOPS_STRING = base::U8("MaxHops");
inline const base::UStringRef<base::UTF8> cROOT_STRING = base::U8("Root");
inline const base::UStringRef<base::UTF8> cADAPTER_INFO = base::U8("AdapterInfo");
inline const base::UStringRef<base::UTF8> cADAPTER_INFO_IPV6 = base::U8("AdapterIpv6");
inline const base::UStringRef<base::UTF8> cCOMPUTERID_STRING = base::U8("ComputerID");
inline const base::UStringRef<base::UTF8> cARGUMENT_STRING = base::U8("Argument");
inline const base::UStringRef<base::UTF8> cARGUMENT1MV_STRING = base::U8("Argument1MV");
inline const base::UStringRef<base::UTF8> cARGUMENT2_STRING = base::U8("Argument2");
inline const base::UStringRef<base::UTF8> cPARENTID_STRING = base::U8("ParentID");
inline const base::UStringRef<base::UTF8> cRELAYPATH_STRING = base::U8("RelayPath");
inline const base::UStringRef<base::UTF8> cPINGSEQUENCENUMBER_STRING =
    base::U8("PingSequenceNumber");
inline const base::UStringRef<base::UTF8> cMAXCHILDREN_STRING = base::U8("MaxChildren");
inline const base::UStringRef<base::UTF8> cMAXRELAYCHILDREN_STRING = base::U8("MaxRelayChildren");
inline const base::UStringRef<base::UTF8> cISRELAY_STRING = base::U8("IsRelay");
inline const base::UStringRef<base::UTF8> cFORWARDTOSERVERS_STRING = base::U8("ForwardToServers");
inline const base::UStringRef<base::UTF8> cDESTSERVER_STRING = base::U8("DestinationServer");
inline const base::UStringRef<base::UTF8> cWOLSUBNET_STRING = base::U8("WOLSubnet");
inline const base::UStringRef<base::UTF8> cWOLPAYLOAD_STRING = base::U8("WOLPayload");
inline const base::UStringRef<base::UTF8> cREQUIRESPROXY_STRING = base::U8("RequiresProxy");
inline const base::UStringRef<base::UTF8> cRELAYVERSION_STRING = base::U8("RelayVersion");
inline const base::UStringRef<base::UTF8> cPUSHNOTIFICATION_TYPE_STRING =
    base::U8("PushNotifyType");
inline const base::UStringRef<base::UTF8> cPUSHNOTIFICATION_PAYLOAD_STRING =
    base::U8("PushNotifyPayload");

// Status words of the response header "x-velkor-clientregister-status"; compared without regard to
// case.
inline const base::UStringRef<base::UTF8> cINVALIDSEQUENCENUMBER_STRING =
    base::U8("Invalid Sequence Number");
inline const base::UStringRef<base::UTF8> cRELAYREJECTCLIENT_STRING = base::U8("RelayRejectClient");
inline const base::UStringRef<base::UTF8> cMISSINGSIGNATURE_STRING =
    base::U8("Client Signature Required");
inline const base::UStringRef<base::UTF8> cINVALIDSIGNATURE_STRING =
    base::U8("Invalid Registration Signature");
inline const base::UStringRef<base::UTF8> cSUCCESS_STRING = base::U8("Success");
inline const base::UStringRef<base::UTF8> cTOOMANYCHILDRELAYS_STRING =
    base::U8("TooManyChildRelays");
inline const base::UStringRef<base::UTF8> cTOOMANYCHILDREN_STRING = base::U8("TooManyChildren");

// Header names, without the colon.
inline const base::UStringRef<base::UTF8> cRELAYCONTROLSERVER_HEADER =
    base::U8("__Relay_Control_Server1");
inline const base::UStringRef<base::UTF8> cSIGNATURE_HEADER =
    base::U8("x-velkor-devuvazi-register-signature");
inline const base::UStringRef<base::UTF8> cDATA_MAC_HEADER =
    base::U8("x-velkor-devuvazi-register-mac-list");
inline const base::UStringRef<base::UTF8> cHARDWARE_INFO_HEADER =
    base::U8("x-velkor-devuvazi-register-hardware-info");
inline const base::UStringRef<base::UTF8> cHARDWARE_TYPE_HEADER =
    base::U8("x-velkor-devuvazi-register-hardware-type");
inline const base::UStringRef<base::UTF8> cPERSISTENTCONNECTION_HEADER =
    base::U8("x-orv-persistent-connection");
inline const base::UStringRef<base::UTF8> cPERSISTENTCONNECTION_SUBNET =
    base::U8("x-orv-persistent-subnet");
inline const base::UStringRef<base::UTF8> cPERSISTENTCONNECTION_ADDRESS =
    base::U8("x-orv-persistent-address");
inline const base::UStringRef<base::UTF8> cRELAYCHAIN_HEADER =
    base::U8("x-velkor-devuvazi-relay-chain");
inline const base::UStringRef<base::UTF8> cADAPTERINFO_HEADER =
    base::U8("x-orv-wakeonlan-adapterinfo");
inline const base::UStringRef<base::UTF8> cREFRESHCOMMAND_HEADER =
    base::U8("x-orv-command-forcerefresh");
inline const base::UStringRef<base::UTF8> cREGISTERCOMMAND_HEADER =
    base::U8("x-orv-command-register");
inline const base::UStringRef<base::UTF8> cRESENDCOMMAND_HEADER =
    base::U8("x-orv-command-resendreport");
inline const base::UStringRef<base::UTF8> cSITEVERSION_HEADER =
    base::U8("x-orv-command-siteversion");
inline const base::UStringRef<base::UTF8> cHASITEVERSION_HEADER =
    base::U8("x-orv-command-hasiteversion");
inline const base::UStringRef<base::UTF8> cGETCOMPUTERIDRESULT_HEADER =
    base::U8("x-velkor-devuvazi-getcomputerid-result");
inline const base::UStringRef<base::UTF8> cISDESCENDANTRESULT_HEADER =
    base::U8("x-velkor-devuvazi-isdescendant-result");
inline const base::UStringRef<base::UTF8> cREGISTRATIONHEADER_PREFIX =
    base::U8("x-velkor-devuvazi");
inline const base::UStringRef<base::UTF8> cDMZPERSISTENT_HEADER =
    base::U8("x-orv-dmz-persistent-header");
inline const base::UStringRef<base::UTF8> cREALADDRDMZPERSISTENT_HEADER =
    base::U8("x-orv-dmz-address");
inline const base::UStringRef<base::UTF8> cSEQUENCEUPDATEVERSION_STRING =
    base::U8("ORVSequenceUpdate 1.0");

// Relay chain pieces.
inline const base::UStringRef<base::UTF8> cRELAYCHAIN_DIVIDER = base::U8(" - ");
inline const base::UStringRef<base::UTF8> cRELAYCHAIN_SUCCESS = base::U8("S");
inline const base::UStringRef<base::UTF8> cRELAYCHAIN_FAIL = base::U8("F");
inline const base::UStringRef<base::UTF8> cRELAYCHAIN_DIVIDER_NODE = base::U8(":");
inline const base::UStringRef<base::UTF8> cRELAYCHAIN_COMPUTER_NAME_OPEN = base::U8("(");
inline const base::UStringRef<base::UTF8> cRELAYCHAIN_COMPUTER_NAME_CLOSE = base::U8(")");
inline const base::UStringRef<base::UTF8> cRELACHAIN_NODE_SERVER = base::U8("s");
inline const base::UStringRef<base::UTF8> cRELACHAIN_NODE_RELAY = base::U8("r");
inline const base::UStringRef<base::UTF8> cRELACHAIN_NODE_CLIENT = base::U8("c");

// Response headers read by literal name; each includes its colon.
inline const base::UStringRef<base::UTF8> cCOMPUTERID_RESPONSE_HEADER =
    base::U8("x-velkor-devuvazi-computerid:");
inline const base::UStringRef<base::UTF8> cSERVERVERSION_RESPONSE_HEADER =
    base::U8("x-velkor-clientregister-version:");
inline const base::UStringRef<base::UTF8> cSTATUS_RESPONSE_HEADER =
    base::U8("x-velkor-clientregister-status:");
inline const base::UStringRef<base::UTF8> cSERVER_RESPONSE_HEADER = base::U8("x-velkor-server:");
inline const base::UStringRef<base::UTF8> cLOCALRELAYVERSION_RESPONSE_HEADER =
    base::U8("x-velkor-localrelay-version:");
inline const base::UStringRef<base::UTF8> cAUTHENTICATING_RESPONSE_HEADER =
    base::U8("x-velkor-authenticating:");
inline const base::UStringRef<base::UTF8> cDEVUVAZISTATUS_RESPONSE_HEADER =
    base::U8("x-velkor-devuvazi-status:");
inline const base::UStringRef<base::UTF8> cDATE_RESPONSE_HEADER = base::U8("date:");

// The registration path when the setting "__PathToRegistrationRelayCGI" is empty, the path of
// the persistent-connection request and of the relay-chain capability query with its version.
inline const base::UStringRef<base::UTF8> cDEFAULTREGISTRATIONPATH_STRING =
    base::U8("cgi-bin/vkenterprise/clientregister.exe");
inline const base::UStringRef<base::UTF8> cOPENPERSISTENTCONNECTION_PATH =
    base::U8("OpenPersistentConnection");
inline const base::UStringRef<base::UTF8> cRELAYCHAINVERSION_PATH = base::U8("relay-chain-version");
inline const base::UStringRef<base::UTF8> cRELAYCHAINVERSION_VALUE = base::U8("10.0.7");

// The user agent every relay control request presents.
inline const base::UStringRef<base::UTF8> cRELAYCONTROL_USER_AGENT = base::U8("Velkor ORVClient");

// Texts the agent looks for anywhere in a registration answer's body.
inline const base::UStringRef<base::UTF8> cUNKNOWNREQUESTTYPE_BODY =
    base::U8("Error: unknown request type");
inline const base::UStringRef<base::UTF8> cDIFFERENTDEPLOYMENT_BODY =
    base::U8("Error: Different Deployment");
inline const base::UStringRef<base::UTF8> cFORWARDREGISTERME_BODY =
    base::U8("Error: (ForwardRegisterMe)");

// Every named word above with its name, in the order of this header: for checks against a
// written list and for the test relay's own copy.
struct RelayControlWord {
  const char* name;
  base::UStringRef<base::UTF8> value;
};
std::span<const RelayControlWord> RelayControlVocabulary();

}  // namespace orv::relay
