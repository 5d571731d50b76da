#pragma once
// The server's table from file-name extension to MIME content type.
//
//   ReadContentType table(path);     the built-in 447 entries, then the content-type file:
//                                    with an empty path nothing more; with nothing at the
//                                    path (not even a dangling link) the built-in entries are
//                                    written there as ".ext , type" lines; otherwise the file
//                                    is read and may only add extensions the table lacks
//   table.GetContentType(path)       the type of the path's key, or empty (no default)
//   ReadContentType::ExtType(path)   the key: from the path's last "." to its end (the whole
//                                    path when there is none); no case folding
//   ApplyContentTypeLine(map, line)  one line of the file: fields split at ",", trimmed,
//                                    empty ones dropped; a known first field is ignored,
//                                    exactly two fields add an entry; false for a bad line
//
// File failures are logged through HTTPServerLogger::s_logger's Debug and never leave the
// constructor. After construction the table never changes: any number of threads may look
// up at once, and a returned view lives as long as the table.
//
// Example:
//   ReadContentType("").GetContentType("/srv/files/archive.tar.gz");   // "application/x-gzip"

#include <map>
#include <string>
#include <string_view>

namespace orv::server {

class ReadContentType {
 public:
  using Map = std::map<std::string, std::string>;

  explicit ReadContentType(const std::string& contentTypeFile);

  std::string_view GetContentType(std::string_view servedPath) const;
  static std::string ExtType(std::string_view path);

  const Map& Entries() const { return map_; }

 private:
  void PopulateContentTypeMap();
  void CreateFileContentTypeMap();
  void PopulateContentTypeMapFromFile();

  Map map_;
  std::string location_;
};

bool ApplyContentTypeLine(ReadContentType::Map& map, std::string_view line);

}  // namespace orv::server
