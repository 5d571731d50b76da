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
inline const UStringRef<UTF8> cREGISTERME_STRING = U8("RegisterMe");
inline const UStringRef<UTF8> cREGISTERME60_STRING = U8("RegisterMe60");
inline const UStringRef<UTF8> cINVALIDATEANDREREGISTERME_STRING = U8("InvalidateAndReRegisterMe");
inline const UStringRef<UTF8> cVERSION_STRING = U8("Version");
inline const UStringRef<UTF8> cGETCOMPUTERID_STRING = U8("GetComputerID");
inline const UStringRef<UTF8> cISDESCENDANT_STRING = U8("IsDescendant");
inline const UStringRef<UTF8> cFETCHCOMMANDS_STRING = U8("FetchCommands");
inline const UStringRef<UTF8> cBULKREGISTERME_STRING = U8("BulkRegisterMe");
inline const UStringRef<UTF8> cDOWNLOADAVAILABLE_STRING = U8("DownloadAvailable");
inline const UStringRef<UTF8> cNOTIFYALLCLIENTS_STRING = U8("NotifyAllClients");
inline const UStringRef<UTF8> cNOTIFYCLIENT_STRING = U8("NotifyClient");
inline const UStringRef<UTF8> cSEQUENCEUPDATE_STRING = U8("UpdateSequenceNumbers");
inline const UStringRef<UTF8> cREPLICATE_STRING = U8("Replicate");
inline const UStringRef<UTF8> cTRIGGERREPLICATE_STRING = U8("TriggerReplicate");
inline const UStringRef<UTF8> cPUSHNOTIFICAATION_STRING = U8("PushNotification");

// Query field names; the agent sends the first twelve.
inline const UStringRef<UTF8> cREQUESTTYPE_STRING = U8("RequestType");
inline const UStringRef<UTF8> cCLIENTVERSION_STRING = U8("ClientVersion");
inline const UStringRef<UTF8> cBODY_STRING = U8("Body");
inline const UStringRef<UTF8> cSEQUENCE_NUMBER = U8("SequenceNumber");
inline const UStringRef<UTF8> cMINRELAYVERSION_STRING = U8("MinRelayVersion");
inline const UStringRef<UTF8> cCANHANDLEMVPINGS_STRING = U8("CanHandleMVPings");
inline const UStringRef<UTF8> cMINHOPS_STRING = U8("MinHops");
inline const UStringRef<UTF8> cMAXHOPS_STRING = U8("MaxHops");
inline const UStringRef<UTF8> cROOT_STRING = U8("Root");
inline const UStringRef<UTF8> cADAPTER_INFO = U8("AdapterInfo");
inline const UStringRef<UTF8> cADAPTER_INFO_IPV6 = U8("AdapterIpv6");
inline const UStringRef<UTF8> cCOMPUTERID_STRING = U8("ComputerID");
inline const UStringRef<UTF8> cARGUMENT_STRING = U8("Argument");
inline const UStringRef<UTF8> cARGUMENT1MV_STRING = U8("Argument1MV");
inline const UStringRef<UTF8> cARGUMENT2_STRING = U8("Argument2");
inline const UStringRef<UTF8> cPARENTID_STRING = U8("ParentID");
inline const UStringRef<UTF8> cRELAYPATH_STRING = U8("RelayPath");
inline const UStringRef<UTF8> cPINGSEQUENCENUMBER_STRING = U8("PingSequenceNumber");
inline const UStringRef<UTF8> cMAXCHILDREN_STRING = U8("MaxChildren");
inline const UStringRef<UTF8> cMAXRELAYCHILDREN_STRING = U8("MaxRelayChildren");
inline const UStringRef<UTF8> cISRELAY_STRING = U8("IsRelay");
inline const UStringRef<UTF8> cFORWARDTOSERVERS_STRING = U8("ForwardToServers");
inline const UStringRef<UTF8> cDESTSERVER_STRING = U8("DestinationServer");
inline const UStringRef<UTF8> cWOLSUBNET_STRING = U8("WOLSubnet");
inline const UStringRef<UTF8> cWOLPAYLOAD_STRING = U8("WOLPayload");
inline const UStringRef<UTF8> cREQUIRESPROXY_STRING = U8("RequiresProxy");
inline const UStringRef<UTF8> cRELAYVERSION_STRING = U8("RelayVersion");
inline const UStringRef<UTF8> cPUSHNOTIFICATION_TYPE_STRING = U8("PushNotifyType");
inline const UStringRef<UTF8> cPUSHNOTIFICATION_PAYLOAD_STRING = U8("PushNotifyPayload");

// Status words of the response header "x-velkor-clientregister-status"; compared without regard to
// case.
inline const UStringRef<UTF8> cINVALIDSEQUENCENUMBER_STRING = U8("Invalid Sequence Number");
inline const UStringRef<UTF8> cRELAYREJECTCLIENT_STRING = U8("RelayRejectClient");
inline const UStringRef<UTF8> cMISSINGSIGNATURE_STRING = U8("Client Signature Required");
inline const UStringRef<UTF8> cINVALIDSIGNATURE_STRING = U8("Invalid Registration Signature");
inline const UStringRef<UTF8> cSUCCESS_STRING = U8("Success");
inline const UStringRef<UTF8> cTOOMANYCHILDRELAYS_STRING = U8("TooManyChildRelays");
inline const UStringRef<UTF8> cTOOMANYCHILDREN_STRING = U8("TooManyChildren");

// Header names, without the colon.
inline const UStringRef<UTF8> cRELAYCONTROLSERVER_HEADER = U8("__Relay_Control_Server1");
inline const UStringRef<UTF8> cSIGNATURE_HEADER = U8("x-velkor-devuvazi-register-signature");
inline const UStringRef<UTF8> cDATA_MAC_HEADER = U8("x-velkor-devuvazi-register-mac-list");
inline const UStringRef<UTF8> cHARDWARE_INFO_HEADER =
    U8("x-velkor-devuvazi-register-hardware-info");
inline const UStringRef<UTF8> cHARDWARE_TYPE_HEADER =
    U8("x-velkor-devuvazi-register-hardware-type");
inline const UStringRef<UTF8> cPERSISTENTCONNECTION_HEADER = U8("x-orv-persistent-connection");
inline const UStringRef<UTF8> cPERSISTENTCONNECTION_SUBNET = U8("x-orv-persistent-subnet");
inline const UStringRef<UTF8> cPERSISTENTCONNECTION_ADDRESS = U8("x-orv-persistent-address");
inline const UStringRef<UTF8> cRELAYCHAIN_HEADER = U8("x-velkor-devuvazi-relay-chain");
inline const UStringRef<UTF8> cADAPTERINFO_HEADER = U8("x-orv-wakeonlan-adapterinfo");
inline const UStringRef<UTF8> cREFRESHCOMMAND_HEADER = U8("x-orv-command-forcerefresh");
inline const UStringRef<UTF8> cREGISTERCOMMAND_HEADER = U8("x-orv-command-register");
inline const UStringRef<UTF8> cRESENDCOMMAND_HEADER = U8("x-orv-command-resendreport");
inline const UStringRef<UTF8> cSITEVERSION_HEADER = U8("x-orv-command-siteversion");
inline const UStringRef<UTF8> cHASITEVERSION_HEADER = U8("x-orv-command-hasiteversion");
inline const UStringRef<UTF8> cGETCOMPUTERIDRESULT_HEADER =
    U8("x-velkor-devuvazi-getcomputerid-result");
inline const UStringRef<UTF8> cISDESCENDANTRESULT_HEADER =
    U8("x-velkor-devuvazi-isdescendant-result");
inline const UStringRef<UTF8> cREGISTRATIONHEADER_PREFIX = U8("x-velkor-devuvazi");
inline const UStringRef<UTF8> cDMZPERSISTENT_HEADER = U8("x-orv-dmz-persistent-header");
inline const UStringRef<UTF8> cREALADDRDMZPERSISTENT_HEADER = U8("x-orv-dmz-address");
inline const UStringRef<UTF8> cSEQUENCEUPDATEVERSION_STRING = U8("ORVSequenceUpdate 1.0");

// Relay chain pieces.
inline const UStringRef<UTF8> cRELAYCHAIN_DIVIDER = U8(" - ");
inline const UStringRef<UTF8> cRELAYCHAIN_SUCCESS = U8("S");
inline const UStringRef<UTF8> cRELAYCHAIN_FAIL = U8("F");
inline const UStringRef<UTF8> cRELAYCHAIN_DIVIDER_NODE = U8(":");
inline const UStringRef<UTF8> cRELAYCHAIN_COMPUTER_NAME_OPEN = U8("(");
inline const UStringRef<UTF8> cRELAYCHAIN_COMPUTER_NAME_CLOSE = U8(")");
inline const UStringRef<UTF8> cRELACHAIN_NODE_SERVER = U8("s");
inline const UStringRef<UTF8> cRELACHAIN_NODE_RELAY = U8("r");
inline const UStringRef<UTF8> cRELACHAIN_NODE_CLIENT = U8("c");

// Response headers read by literal name; each includes its colon.
inline const UStringRef<UTF8> cCOMPUTERID_RESPONSE_HEADER = U8("x-velkor-devuvazi-computerid:");
inline const UStringRef<UTF8> cSERVERVERSION_RESPONSE_HEADER =
    U8("x-velkor-clientregister-version:");
inline const UStringRef<UTF8> cSTATUS_RESPONSE_HEADER = U8("x-velkor-clientregister-status:");
inline const UStringRef<UTF8> cSERVER_RESPONSE_HEADER = U8("x-velkor-server:");
inline const UStringRef<UTF8> cLOCALRELAYVERSION_RESPONSE_HEADER =
    U8("x-velkor-localrelay-version:");
inline const UStringRef<UTF8> cAUTHENTICATING_RESPONSE_HEADER = U8("x-velkor-authenticating:");
inline const UStringRef<UTF8> cDEVUVAZISTATUS_RESPONSE_HEADER = U8("x-velkor-devuvazi-status:");
inline const UStringRef<UTF8> cDATE_RESPONSE_HEADER = U8("date:");

// The registration path when the setting "__PathToRegistrationRelayCGI" is empty, the path of
// the persistent-connection request and of the relay-chain capability query with its version.
inline const UStringRef<UTF8> cDEFAULTREGISTRATIONPATH_STRING =
    U8("cgi-bin/vkenterprise/clientregister.exe");
inline const UStringRef<UTF8> cOPENPERSISTENTCONNECTION_PATH = U8("OpenPersistentConnection");
inline const UStringRef<UTF8> cRELAYCHAINVERSION_PATH = U8("relay-chain-version");
inline const UStringRef<UTF8> cRELAYCHAINVERSION_VALUE = U8("10.0.7");

// The user agent every relay control request presents.
inline const UStringRef<UTF8> cRELAYCONTROL_USER_AGENT = U8("Velkor ORVClient");

// Texts the agent looks for anywhere in a registration answer's body.
inline const UStringRef<UTF8> cUNKNOWNREQUESTTYPE_BODY = U8("Error: unknown request type");
inline const UStringRef<UTF8> cDIFFERENTDEPLOYMENT_BODY = U8("Error: Different Deployment");
inline const UStringRef<UTF8> cFORWARDREGISTERME_BODY = U8("Error: (ForwardRegisterMe)");

// Every named word above with its name, in the order of this header: for checks against a
// written list and for the test relay's own copy.
struct RelayControlWord {
  const char* name;
  UStringRef<UTF8> value;
};
std::span<const RelayControlWord> RelayControlVocabulary();

}  // namespace orv::relay
