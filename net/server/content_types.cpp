/*
 * Builds a sorted map from extension to type in stages, then answers lookups from it by exact key.
 * The constructor expands the compiled-in rows first and then uses lstat to choose between writing
 * that map out and reading more entries in; both branches depend on the map being filled already.
 * The reader cuts raw bytes into lines and passes them to ApplyContentTypeLine, which refuses to
 * replace a key that is present. The file helpers report trouble by throwing, and the constructor
 * turns that into a log message, so a bad file costs only its extra entries.
 */
#include "net/server/content_types.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "net/server/server_logger.h"

namespace orv::server {

namespace {

// The built-in table, one content type with all of its extensions per row.
struct TypeGroup {
  // Copied into the map once per extension, so the row ".ai .eps .ps" ends up as three entries
  // with equal type strings.
  const char* type;
  // The leading dot is part of the key, because ExtType keeps it. Two spaces in a row would make
  // PopulateContentTypeMap insert an empty key, and an empty path would then match that entry.
  const char* extensions;  // separated by single spaces
};

// Row order does not affect lookups, since std::map sorts the keys; only an extension listed twice
// would depend on it, and then the later row wins. Matching is exact, so an upper-case spelling
// would need its own entry. Adding or removing entries changes the totals that the tests pin: 447
// extensions and 310 distinct types.
constexpr TypeGroup kBuiltIn[] = {
    {"x-world/x-3dmf", ".3dm .3dmf .qd3 .qd3d"},
    {"application/octet-stream", ".a .arc .arj .dump .exe .lhx .o .psd .saveme .zoo"},
    {"application/x-authorware-bin", ".aab"},
    {"application/x-authorware-map", ".aam"},
    {"application/x-authorware-seg", ".aas"},
    {"text/vnd.abc", ".abc"},
    {"text/html", ".acgi .htm .html .htmls .htx"},
    {"video/animaflex", ".afl"},
    {"application/postscript", ".ai .eps .ps"},
    {"audio/x-aiff", ".aif .aifc .aiff"},
    {"application/x-aim", ".aim"},
    {"text/x-audiosoft-intra", ".aip"},
    {"application/x-navi-animation", ".ani"},
    {"application/x-nokia-9000-communicator-add-on-software", ".aos"},
    {"application/mime", ".aps"},
    {"image/x-jg", ".art"},
    {"video/x-ms-asf", ".asf"},
    {"text/x-asm", ".asm .s"},
    {"text/asp", ".asp"},
    {"video/x-ms-asf-plugin", ".asx"},
    {"audio/x-au", ".au"},
    {"video/avi", ".avi"},
    {"video/avs-video", ".avs"},
    {"application/x-bcpio", ".bcpio"},
    {"application/x-macbinary", ".bin"},
    {"image/bmp", ".bm"},
    {"image/x-windows-bmp", ".bmp"},
    {"application/book", ".boo .book"},
    {"application/x-bzip2", ".boz .bz2"},
    {"application/x-bsh", ".bsh"},
    {"application/x-bzip", ".bz"},
    {"text/x-c", ".c .cc .cpp"},
    {"text/plain", ".c++ .com .conf .cxx .def .g .idc .list .log .lst .mar .sdml .text .txt"},
    {"application/vnd.ms-pki.seccat", ".cat"},
    {"application/clariscad", ".ccad"},
    {"application/x-cocoa", ".cco"},
    {"application/x-netcdf", ".cdf .nc"},
    {"application/x-x509-ca-cert", ".cer .der"},
    {"application/x-chat", ".cha .chat"},
    {"application/x-java-class", ".class"},
    {"application/x-cpio", ".cpio"},
    {"application/x-cpt", ".cpt"},
    {"application/pkix-crl", ".crl"},
    {"application/x-x509-user-cert", ".crt"},
    {"text/x-script.csh", ".csh"},
    {"text/css", ".css"},
    {"application/x-director", ".dcr .dir .dxr"},
    {"application/x-deepv", ".deepv"},
    {"video/x-dv", ".dif .dv"},
    {"video/x-dl", ".dl"},
    {"application/msword", ".doc .dot .w6w .wiz .word"},
    {"application/commonground", ".dp"},
    {"application/drafting", ".drw"},
    {"application/x-dvi", ".dvi"},
    {"model/vnd.dwf", ".dwf"},
    {"image/x-dwg", ".dwg .dxf .svf"},
    {"text/x-script.elisp", ".el"},
    {"application/x-elc", ".elc"},
    {"application/x-envoy", ".env .evy"},
    {"application/x-esrehber", ".es"},
    {"text/x-setext", ".etx"},
    {"text/x-fortran", ".f .f77 .f90 .for"},
    {"application/vnd.fdf", ".fdf"},
    {"image/fif", ".fif"},
    {"video/x-fli", ".fli"},
    {"image/florian", ".flo .turbot"},
    {"text/vnd.fmi.flexstor", ".flx"},
    {"video/x-atomic3d-feature", ".fmf"},
    {"image/vnd.net-fpx", ".fpx"},
    {"application/freeloader", ".frl"},
    {"audio/make", ".funk .my .pfunk"},
    {"image/g3fax", ".g3"},
    {"image/gif", ".gif"},
    {"video/x-gl", ".gl"},
    {"audio/x-gsm", ".gsd .gsm"},
    {"application/x-gsp", ".gsp"},
    {"application/x-gss", ".gss"},
    {"application/x-gtar", ".gtar"},
    {"application/x-gzip", ".gz"},
    {"multipart/x-gzip", ".gzip"},
    {"text/x-h", ".h .hh"},
    {"application/x-hdf", ".hdf"},
    {"application/x-helpfile", ".help"},
    {"application/vnd.hp-hpgl", ".hgl .hpg .hpgl"},
    {"text/x-script", ".hlb"},
    {"application/x-winhelp", ".hlp"},
    {"application/binhex", ".hqx"},
    {"application/hta", ".hta"},
    {"text/x-component", ".htc"},
    {"text/webviewhtml", ".htt"},
    {"x-conference/x-cooltalk", ".ice"},
    {"image/x-icon", ".ico"},
    {"image/ief", ".ief .iefs"},
    {"model/iges", ".iges .igs"},
    {"application/x-ima", ".ima"},
    {"application/x-httpd-imap", ".imap"},
    {"application/inf", ".inf"},
    {"application/x-internett-signup", ".ins"},
    {"application/x-ip2", ".ip"},
    {"video/x-isvideo", ".isu"},
    {"audio/it", ".it"},
    {"application/x-inventor", ".iv"},
    {"i-world/i-vrml", ".ivr"},
    {"application/x-livescreen", ".ivy"},
    {"audio/x-jam", ".jam"},
    {"text/x-java-source", ".jav .java"},
    {"application/x-java-commerce", ".jcm"},
    {"image/pjpeg", ".jfif .jpe .jpg"},
    {"image/jpeg", ".jfif-tbnl .jpeg"},
    {"image/x-jps", ".jps"},
    {"application/x-javascript", ".js"},
    {"image/jutvision", ".jut"},
    {"audio/midi", ".kar .mid .midi"},
    {"text/x-script.ksh", ".ksh"},
    {"audio/x-nspaudio", ".la .lma"},
    {"audio/x-liveaudio", ".lam"},
    {"application/x-latex", ".latex .ltx"},
    {"application/x-lha", ".lha"},
    {"text/x-script.lisp", ".lsp"},
    {"text/x-la-asf", ".lsx"},
    {"application/x-lzh", ".lzh"},
    {"application/x-lzx", ".lzx"},
    {"text/x-m", ".m"},
    {"video/mpeg", ".m1v .m2v .mpa .mpe .mpeg .mpg"},
    {"audio/mpeg", ".m2a .mpga"},
    {"audio/x-mpequrl", ".m3u"},
    {"application/x-troff-man", ".man"},
    {"application/x-navimap", ".map"},
    {"application/mbedlet", ".mbd"},
    {"application/x-magic-cap-package-1.0", ".mc$"},
    {"application/x-mathcad", ".mcd"},
    {"text/mcf", ".mcf"},
    {"application/netmc", ".mcp"},
    {"application/x-troff-me", ".me"},
    {"message/rfc822", ".mht .mhtml"},
    {"application/x-mif", ".mif"},
    {"www/mime", ".mime"},
    {"audio/x-vnd.audioexplosion.mjuicemediafile", ".mjf"},
    {"video/x-motion-jpeg", ".mjpg"},
    {"application/x-meme", ".mm"},
    {"application/base64", ".mme"},
    {"audio/x-mod", ".mod"},
    {"video/quicktime", ".moov .mov .qt"},
    {"video/x-sgi-movie", ".movie .mv"},
    {"video/x-mpeq2a", ".mp2"},
    {"audio/mpeg3", ".mp3"},
    {"application/x-project", ".mpc .mpt .mpv .mpx"},
    {"application/vnd.ms-project", ".mpp"},
    {"application/marc", ".mrc"},
    {"application/x-troff-ms", ".ms"},
    {"application/x-vnd.audioexplosion.mzz", ".mzz"},
    {"image/naplps", ".nap .naplps"},
    {"application/vnd.nokia.configuration-message", ".ncm"},
    {"image/x-niff", ".nif .niff"},
    {"application/x-mix-transfer", ".nix"},
    {"application/x-conference", ".nsc"},
    {"application/x-navidoc", ".nvd"},
    {"application/oda", ".oda"},
    {"application/x-omc", ".omc"},
    {"application/x-omcdatamaker", ".omcd"},
    {"application/x-omcregerator", ".omcr"},
    {"text/x-pascal", ".p"},
    {"application/x-pkcs10", ".p10"},
    {"application/x-pkcs12", ".p12"},
    {"application/x-pkcs7-signature", ".p7a"},
    {"application/x-pkcs7-mime", ".p7c .p7m"},
    {"application/x-pkcs7-certreqresp", ".p7r"},
    {"application/pkcs7-signature", ".p7s"},
    {"application/pro_eng", ".part .prt"},
    {"text/pascal", ".pas"},
    {"image/x-portable-bitmap", ".pbm"},
    {"application/x-pcl", ".pcl"},
    {"image/x-pict", ".pct"},
    {"image/x-pcx", ".pcx"},
    {"chemical/x-pdb", ".pdb .xyz"},
    {"application/pdf", ".pdf"},
    {"image/x-portable-greymap", ".pgm"},
    {"image/pict", ".pic .pict"},
    {"application/x-newton-compatible-pkg", ".pkg"},
    {"application/vnd.ms-pki.pko", ".pko"},
    {"text/x-script.perl", ".pl"},
    {"application/x-pixclscript", ".plx"},
    {"text/x-script.perl-module", ".pm"},
    {"application/x-pagemaker", ".pm4 .pm5"},
    {"image/png", ".png .x-png"},
    {"image/x-portable-anymap", ".pnm"},
    {"application/vnd.ms-powerpoint", ".pot .ppa .pps .pwz"},
    {"model/x-pov", ".pov"},
    {"image/x-portable-pixmap", ".ppm"},
    {"application/x-mspowerpoint", ".ppt"},
    {"application/mspowerpoint", ".ppz"},
    {"application/x-freelance", ".pre"},
    {"paleovu/x-pv", ".pvu"},
    {"text/x-script.phyton", ".py"},
    {"application/x-bytecode.python", ".pyc"},
    {"audio/vnd.qcelp", ".qcp"},
    {"image/x-quicktime", ".qif .qti .qtif"},
    {"video/x-qtc", ".qtc"},
    {"audio/x-realaudio", ".ra"},
    {"audio/x-pn-realaudio", ".ram .rm .rmm"},
    {"image/x-cmu-raster", ".ras"},
    {"image/cmu-raster", ".rast"},
    {"text/x-script.rexx", ".rexx"},
    {"image/vnd.rn-realflash", ".rf"},
    {"image/x-rgb", ".rgb"},
    {"audio/mid", ".rmi"},
    {"audio/x-pn-realaudio-plugin", ".rmp .rpm"},
    {"application/vnd.nokia.ringing-tone", ".rng"},
    {"application/vnd.rn-realplayer", ".rnx"},
    {"application/x-troff", ".roff .t .tr"},
    {"image/vnd.rn-realpix", ".rp"},
    {"text/vnd.rn-realtext", ".rt"},
    {"text/richtext", ".rtf .rtx"},
    {"video/vnd.rn-realvideo", ".rv"},
    {"audio/s3m", ".s3m"},
    {"application/x-tbook", ".sbk"},
    {"video/x-scm", ".scm"},
    {"application/x-sdp", ".sdp"},
    {"application/sounder", ".sdr"},
    {"application/x-sea", ".sea"},
    {"application/set", ".set"},
    {"text/x-sgml", ".sgm .sgml"},
    {"text/x-script.sh", ".sh"},
    {"application/x-shar", ".shar"},
    {"text/x-server-parsed-html", ".shtml .ssi"},
    {"audio/x-psid", ".sid"},
    {"application/x-stuffit", ".sit"},
    {"application/x-koan", ".skd .skm .skp .skt"},
    {"application/x-seelogo", ".sl"},
    {"application/smil", ".smi .smil"},
    {"audio/x-adpcm", ".snd"},
    {"application/solids", ".sol"},
    {"text/x-speech", ".spc .talk"},
    {"application/futuresplash", ".spl"},
    {"application/x-sprite", ".spr .sprite"},
    {"application/x-wais-source", ".src .wsrc"},
    {"application/streamingmedia", ".ssm"},
    {"application/vnd.ms-pki.certstore", ".sst"},
    {"application/step", ".step .stp"},
    {"application/x-navistyle", ".stl"},
    {"application/x-sv4cpio", ".sv4cpio"},
    {"application/x-sv4crc", ".sv4crc"},
    {"x-world/x-svr", ".svr"},
    {"application/x-shockwave-flash", ".swf"},
    {"application/x-tar", ".tar"},
    {"application/toolbook", ".tbk"},
    {"text/x-script.tcl", ".tcl"},
    {"text/x-script.tcsh", ".tcsh"},
    {"application/x-tex", ".tex"},
    {"application/x-texinfo", ".texi .texinfo"},
    {"application/x-compressed", ".tgz .z"},
    {"image/x-tiff", ".tif .tiff"},
    {"audio/tsp-audio", ".tsi"},
    {"audio/tsplayer", ".tsp"},
    {"text/tab-separated-values", ".tsv"},
    {"text/x-uil", ".uil"},
    {"text/uri-list", ".uni .unis .uri .uris"},
    {"application/i-deas", ".unv"},
    {"multipart/x-ustar", ".ustar"},
    {"text/x-uuencode", ".uu .uue"},
    {"application/x-cdlink", ".vcd"},
    {"text/x-vcalendar", ".vcs"},
    {"application/vda", ".vda"},
    {"video/vdo", ".vdo"},
    {"application/groupwise", ".vew"},
    {"video/vnd.vivo", ".viv .vivo"},
    {"application/vocaltec-media-desc", ".vmd"},
    {"application/vocaltec-media-file", ".vmf"},
    {"audio/x-voc", ".voc"},
    {"video/vosaic", ".vos"},
    {"audio/voxware", ".vox"},
    {"audio/x-twinvq-plugin", ".vqe .vql"},
    {"audio/x-twinvq", ".vqf"},
    {"x-world/x-vrml", ".vrml .wrl .wrz"},
    {"x-world/x-vrt", ".vrt"},
    {"application/x-visio", ".vsd .vst .vsw"},
    {"application/wordperfect6.0", ".w60 .wp5"},
    {"application/wordperfect6.1", ".w61"},
    {"audio/x-wav", ".wav"},
    {"application/x-qpro", ".wb1"},
    {"image/vnd.wap.wbmp", ".wbmp"},
    {"application/vnd.xara", ".web"},
    {"application/x-123", ".wk1"},
    {"windows/metafile", ".wmf"},
    {"text/vnd.wap.wml", ".wml"},
    {"application/vnd.wap.wmlc", ".wmlc"},
    {"text/vnd.wap.wmlscript", ".wmls"},
    {"application/vnd.wap.wmlscriptc", ".wmlsc"},
    {"application/wordperfect", ".wp .wp6"},
    {"application/x-wpwin", ".wpd"},
    {"application/x-lotus", ".wq1"},
    {"application/x-wri", ".wri"},
    {"text/scriplet", ".wsc"},
    {"application/x-wintalk", ".wtk"},
    {"image/xbm", ".xbm"},
    {"video/x-amt-demorun", ".xdr"},
    {"xgl/drawing", ".xgz"},
    {"image/vnd.xiff", ".xif"},
    {"application/excel", ".xl"},
    {"application/x-msexcel", ".xla .xls .xlw"},
    {"application/x-excel", ".xlb .xlc .xld .xlk .xll .xlm .xlt .xlv"},
    {"audio/xm", ".xm"},
    {"text/xml", ".xml"},
    {"xgl/movie", ".xmz"},
    {"application/x-vnd.ls-xpix", ".xpix"},
    {"image/xpm", ".xpm"},
    {"video/x-amt-showrun", ".xsr"},
    {"image/x-xwindowdump", ".xwd"},
    {"multipart/x-zip", ".zip"},
    {"text/x-script.zsh", ".zsh"},
};

// Reads errno, so it has to be called straight after the failing system call, before a close or
// another call can overwrite the value.
std::runtime_error FileFailure(const char* what, const std::string& path) {
  return std::runtime_error(std::string(what) + " " + path + ": " + std::strerror(errno));
}

// Narrows the view without copying, so the result points into the caller's text and lives only as
// long as that does. Input made up of blanks alone comes back empty, which ApplyContentTypeLine
// relies on to drop such fields.
std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && blank(s.back()))
    s.remove_suffix(1);
  return s;
}

// Used for create, write, open and read failures alike; the path and the system's reason come from
// e.what(). The logger pointer is used unchecked, so a logger must be installed before a table is
// built with a file path.
void LogFailure(const std::exception& e) {
  HTTPServerLogger::s_logger->Debug(std::string("Creation of ContentTypeHeaders.txt failed: ") +
                                    e.what());
}

}  // namespace

// Works on views into the line and copies text only when an entry is really added. For
// ".foo,,application/x-foo" the loop sees ".foo", an empty field and "application/x-foo"; the
// empty one is dropped, two remain and the entry goes in. The caller does the logging when this
// returns false.
bool ApplyContentTypeLine(ReadContentType::Map& map, std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = line.find(',');
    // With no comma left, comma is npos and substr takes the whole remainder, so the last field
    // needs no special case.
    const std::string_view field = Trim(line.substr(0, comma));
    if (!field.empty())
      fields.push_back(field);
    if (comma == std::string_view::npos)
      break;
    line.remove_prefix(comma + 1);
  }
  // Tested before the field count, so a line whose first field is already known passes however
  // many fields follow: ".html , a , b" returns true and changes nothing. This is also what lets
  // the file written by CreateFileContentTypeMap be read back without a complaint.
  if (!fields.empty() && map.count(std::string(fields[0])) != 0)
    return true;
  // A blank line has no fields and ends up here as well, so it counts as a bad line.
  if (fields.size() != 2)
    return false;
  // The strings must be copies, because the reader clears and reuses the line buffer after this
  // call.
  map.emplace(std::string(fields[0]), std::string(fields[1]));
  return true;
}

// An empty path stops after the built-in table, before any file access or logging. Otherwise
// exactly one of the two file methods runs, and an exception from it ends here.
ReadContentType::ReadContentType(const std::string& contentTypeFile) : location_(contentTypeFile) {
  // Must come first: the create branch writes out whatever map_ holds, and the read branch needs
  // the built-in keys present so that lines in the file cannot override them.
  PopulateContentTypeMap();
  if (location_.empty())
    return;
  try {
    struct stat st {};
    // lstat looks at a link itself, not at its target. A dangling link therefore counts as present
    // and goes to the read branch, where open fails, instead of causing a file to be created at
    // the link's target.
    if (::lstat(location_.c_str(), &st) != 0)
      CreateFileContentTypeMap();
    else
      PopulateContentTypeMapFromFile();
  } catch (const std::exception& e) {
    // Entries gathered before the failure stay in map_, so the object is usable with the built-in
    // table plus the lines applied up to that point.
    LogFailure(e);
  }
}

// Splits the extension list of a row at single spaces. For ".ai .eps .ps" the first space is at 3,
// so ".ai" is stored and four characters are removed, leaving ".eps .ps"; the last piece has no
// space and is taken whole.
void ReadContentType::PopulateContentTypeMap() {
  for (const TypeGroup& group : kBuiltIn) {
    std::string_view list = group.extensions;
    while (!list.empty()) {
      const std::size_t space = list.find(' ');
      map_.insert_or_assign(std::string(list.substr(0, space)), group.type);
      if (space == std::string_view::npos)
        break;
      list.remove_prefix(space + 1);
    }
  }
}

// Gathers the complete text in memory and then writes it through one descriptor. The lines come
// out in the map's byte order of extensions, not in the order of the rows. The mode 0666 is
// reduced by the process umask.
void ReadContentType::CreateFileContentTypeMap() {
  // O_EXCL: whatever appeared at the path since the check is never written through.
  const int fd = ::open(location_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // This is also where a path that came into being after the lstat check ends up: open fails with
  // EEXIST, the failure is logged and that file is not read in this run.
  if (fd < 0)
    throw FileFailure("cannot create", location_);
  std::string text;
  for (const auto& [ext, type] : map_)
    text += ext + " , " + type + "\n";
  std::size_t done = 0;
  // write may take fewer bytes than offered, so the loop goes on from where it stopped. With 12000
  // bytes and a first result of 8192, the next call starts at offset 8192 and offers 3808.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A signal interrupted the call before it wrote a byte, so done is still right and the same
    // range is tried again.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      // Built before close, which could change errno and with it the reported reason.
      const auto failure = FileFailure("cannot write", location_);
      ::close(fd);
      throw failure;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a delayed write error only at close, so the result is checked before
  // the file counts as written.
  if (::close(fd) != 0)
    throw FileFailure("cannot write", location_);
}

// Reads blocks of up to 4096 bytes and splits them by hand, accepting CR, LF, CR LF and LF CR as
// line endings. The line text and the last ending seen are kept outside the read loop, so a line
// or a two-byte ending may straddle two blocks.
void ReadContentType::PopulateContentTypeMapFromFile() {
  const int fd = ::open(location_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw FileFailure("cannot open", location_);
  std::string line;
  char buffer[4096];
  char previous = 0;  // the ending just seen, so that CR LF and LF CR count once
  auto finish = [&] {
    // A bad line is logged and skipped, and reading goes on with the next one.
    if (!ApplyContentTypeLine(map_, line))
      HTTPServerLogger::s_logger->Debug("Error occurred while reading ContentTypeHeaders.txt");
    line.clear();
  };
  bool pending = false;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      // Reached for instance when the path is a directory, which can be opened for reading but not
      // read. Text of a line that has not ended yet is dropped.
      const auto failure = FileFailure("cannot read", location_);
      ::close(fd);
      throw failure;
    }
    if (n == 0)
      break;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\r' || c == '\n') {
        // Only a different ending character directly after the first is swallowed. In "a\r\n\r\nb"
        // the first CR ends "a" and its LF is skipped, then the second CR ends an empty line and
        // its LF is skipped. In "a\n\nb" the second LF equals the first, so it ends an empty line
        // of its own.
        if (previous != 0 && previous != c) {
          previous = 0;  // second half of a two-byte ending
          continue;
        }
        finish();
        pending = false;
        previous = c;
        continue;
      }
      // An ordinary character breaks the pairing, so in "\rx\n" the LF ends the line "x".
      previous = 0;
      line += c;
      pending = true;
    }
  }
  ::close(fd);
  // Handles a last line without an ending. After a final newline, or in an empty file, nothing is
  // pending, so no empty line is reported as bad.
  if (pending)
    finish();
}

// Searches the whole path, not just the file name, so a dot in a folder name counts when the name
// has none: "/srv/pkg-1.2/README" gives ".2/README".
std::string ReadContentType::ExtType(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  return std::string(dot == std::string_view::npos ? path : path.substr(dot));
}

// The returned view points at the string stored in map_. An empty result can only mean that the
// key is missing, because ApplyContentTypeLine drops empty fields and so never stores an empty
// type.
std::string_view ReadContentType::GetContentType(std::string_view servedPath) const {
  const auto found = map_.find(ExtType(servedPath));
  if (found == map_.end())
    return {};
  return found->second;
}

}  // namespace orv::server
