/*
 * Turns a list of offer hides into an XML document and back, and keeps that document on disk.
 * Loading reads the file's bytes and hands them to the parsing function; saving takes a lock,
 * builds the whole document in memory and passes its bytes to the rewrite. The parsing and writing
 * functions touch no files and let exceptions through, while the load and save functions turn them
 * into an empty list or false, except for lack of memory.
 */
#include "foundation/settings/pending_offer_hides.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <memory>
#include <optional>

#include "foundation/base/text/text_receivers.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/text_file.h"
#include "foundation/settings/internal/whole_file_rewrite.h"
#include "foundation/xml/xml_element.h"
#include "foundation/xml/xml_writer.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;
using namespace orv::xml;

namespace {

constexpr char kRootTag[] = "PendingOfferHides";
constexpr char kHideTag[] = "Hide";
constexpr char kOfferIdTag[] = "OfferID";
constexpr char kUserNameTag[] = "UserName";

std::string Text(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

// The result points into the string's own buffer, so the string must outlive it. A temporary lasts
// until the end of the full expression, which covers the XMLSave calls below.
UStringRef<UTF8> View(const std::string& text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  return UStringRef<UTF8>(p, p + text.size());
}

// Takes the text as a whole or not at all: "605" gives 605, but "", " 605" and "605x" give
// nothing.
std::optional<std::uint64_t> OfferId(const std::string& digits) {
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // 18446744073709551616 is all digits but one above the 64-bit maximum, so it is refused here.
  if (error != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return id;
}

}  // namespace

FileLocation PendingOfferHidesLocation(const FileLocation& history) {
  return history.Parent().Child(U8(cPendingOfferHidesFile));
}

std::vector<OfferHide> ReadPendingOfferHides(const UStringRef<UTF8>& text) {
  std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(text);
  std::vector<OfferHide> hides;
  for (const XMLElement& hide : root->Children()) {
    if (!(hide.Name() == U8(kHideTag)))
      continue;
    // Fields may come in either order, and the last of a repeated field wins. Without a user name
    // the hide is kept with an empty one.
    std::optional<std::uint64_t> id;
    std::string user;
    for (const XMLElement& field : hide.Children()) {
      CopiedUString<UTF8> value;
      if (field.Name() == U8(kOfferIdTag)) {
        XMLLoad(field, value);
        id = OfferId(Text(value.Ref()));
      } else if (field.Name() == U8(kUserNameTag)) {
        XMLLoad(field, value);
        user = Text(value.Ref());
      }
    }
    if (!id)
      continue;
    OfferHide read{*id, std::move(user)};
    // Both id and user are compared, so two users hiding offer 605 stay two entries.
    if (std::find(hides.begin(), hides.end(), read) == hides.end())
      hides.push_back(std::move(read));
  }
  return hides;
}

AutoUString<UTF8> WritePendingOfferHides(const std::vector<OfferHide>& hides) {
  AutoUString<UTF8> document;
  UStringReceiver<AutoUString<UTF8>> out(document);
  XMLWriter writer(out, XMLWriter::TabIndented);
  writer.BeginDocument(XMLWriter::DeclareUTF8Encoding);
  writer.BeginElement(U8(kRootTag));
  for (const auto& [id, user] : hides) {
    writer.BeginElement(U8(kHideTag));
    writer.BeginElement(U8(kOfferIdTag));
    XMLSave(writer, View(std::to_string(id)));
    writer.EndElement();
    writer.BeginElement(U8(kUserNameTag));
    XMLSave(writer, View(user));
    writer.EndElement();
    writer.EndElement();
  }
  writer.EndDocument(XMLWriter::EndWithoutLineBreak);
  return document;
}

std::vector<OfferHide> LoadPendingOfferHides(const FileLocation& file) {
  try {
    const std::string text = ReadFileIntoRawString(file);
    if (text.empty())
      return {};
    return ReadPendingOfferHides(View(text));
  } catch (const std::bad_alloc&) {
    // Must precede the std::exception handler, which would otherwise make lack of memory look like
    // an empty list.
    throw;
  } catch (const std::exception&) {
    return {};  // missing or spoilt: nothing to apply
  }
}

bool SavePendingOfferHides(const FileLocation& file, const std::vector<OfferHide>& hides) {
  try {
    // Taken before the branch so that removal and rewrite both happen under it.
    RewriteLock held(file);
    if (!held.Held())
      return false;
    if (hides.empty()) {
      ForceNonexistence(file);
      return true;
    }
    const AutoUString<UTF8> document = WritePendingOfferHides(hides);
    return RewriteFileWhole(file, held, 0600, std::nullopt, [&](int fd) {
      return WriteAllBytes(fd, document.begin(), document.SizeInUnits());
    });
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace orv::settings
