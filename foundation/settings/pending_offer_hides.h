#pragma once

// The hides of offers that users made and the action history has not taken yet, kept in a
// small file of their own beside the history ("__PendingOfferHides" in its folder), so that
// a hide made while another process holds the history locked outlives a stop or a kill of
// the agent and is written to the history by a later start.
//
// The file is UTF-8 XML written with XMLWriter (foundation/xml/xml_writer.h):
//   <?xml version="1.0" encoding="UTF-8"?>
//   <PendingOfferHides>
//   	<Hide>
//   		<OfferID>605</OfferID>
//   		<UserName>nobody</UserName>
//   	</Hide>
//   </PendingOfferHides>
// It is read with SimpleXML::ParseXMLToTree; every child of the root named "Hide" with an
// "OfferID" of decimal digits that fits 64 bits gives a hide (other children, and a hide
// without a readable id, are skipped; the root's name is not looked at); a hide listed twice
// is read once.
//
// The whole file is written anew by each save (foundation/settings/internal/
// whole_file_rewrite.h: a kill at any moment leaves the old list or the new one), mode 0600
// (the names of the users are the agent's to know); an empty list removes the file.
//
// Failures: LoadPendingOfferHides gives an empty list for a missing, unreadable or malformed
// file; SavePendingOfferHides reports false (the file as it was) when it could not write.
// ReadPendingOfferHides raises what the XML reader raises (FormatError for a text without
// an element).
//
// Threads: one thread at a time per file (the user-interface message manager's).
//
// Example:
//   const FileLocation file = PendingOfferHidesLocation(historyLocation);
//   std::vector<OfferHide> hides = LoadPendingOfferHides(file);   // at the start
//   hides.push_back({605, "nobody"});
//   SavePendingOfferHides(file, hides);                           // before the history write
//   ... the history took them ...
//   SavePendingOfferHides(file, {});                              // the file removed

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::settings {

inline constexpr char cPendingOfferHidesFile[] = "__PendingOfferHides";

// An offer id and the UTF-8 name of the user who hid it.
using OfferHide = std::pair<std::uint64_t, std::string>;

// The record's place for a history at that location: its folder's "__PendingOfferHides".
files::FileLocation PendingOfferHidesLocation(const files::FileLocation& history);

std::vector<OfferHide> ReadPendingOfferHides(const base::UStringRef<base::UTF8>& text);
base::AutoUString<base::UTF8> WritePendingOfferHides(const std::vector<OfferHide>& hides);

std::vector<OfferHide> LoadPendingOfferHides(const files::FileLocation& file);
bool SavePendingOfferHides(const files::FileLocation& file, const std::vector<OfferHide>& hides);

}  // namespace orv::settings
