"""The test relay's side of gathering: it serves the sites that the plan names, folders made
by site_maker.py (README.md in this folder gives the plan's keys and the answers).

- The signed directory, through the gather path ("?url=" and the site's URL, then any
  query) or at the site URL's own path: headers "x-velkor-directory-server-date:" and
  "x-velkor-directory-server-site-version:", the local address and the archive headers when
  the plan asks for them, and the signed file list as the body; an empty body when the
  request says the agent holds this version and a valid list of it.
- Files by URL (".../files/SHA1/NAME", any version's), and by the local address followed by
  a file's name or its "haurlname".
- Full and difference archives at the paths the list and the headers name.

Answers are named "site-directory", "site-file", "site-full-archive" and
"site-diff-archive" for the plan's faults and header overrides. Fault kinds of this module:
"body_corrupt" (the body's byte at "offset", default its middle, XOR "xor", default 1),
"body_truncate" (the body cut to "keep" bytes, default half, with a Content-Length that
matches) and "body_extend" ("extra" bytes, default 16, of "A" added, Content-Length
matching).
"""

import datetime
import json
import os
import re
import urllib.parse

PLAN_DEFAULTS = {
    "gather_path": "/cgi-bin/vkenterprise/ORVGatherMirror.exe",
    "sites": [],
}

SITE_DEFAULTS = {
    "folder": None,
    "version": None,          # serve this version instead of the current one
    "directory": None,        # a variant of the directory body (site_maker.py variant)
    "archive_headers": False, # send the x-orvgather-* headers
    "local_address": None,    # a path ("/local/site/") sent as the relay's local address
    "server_date": None,      # the server date text; None: the plan's "date", else now
    "unchanged": "empty",     # "empty": an unchanged list is answered with no body; "list"
}


# Parsed JSON files by path, kept while the file is unchanged: a site of many files is asked
# for each of them, and its manifest need not be read again every time.
_CACHE = {}


def cached_json(path):
    info = os.stat(path)
    stamp = (info.st_ino, info.st_mtime_ns, info.st_size)
    held = _CACHE.get(path)
    if held and held[0] == stamp:
        return held[1]
    with open(path) as f:
        value = json.load(f)
    _CACHE[path] = (stamp, value)
    return value


def http_date():
    now = datetime.datetime.now(datetime.timezone.utc)
    return now.strftime("%a, %d %b %Y %H:%M:%S GMT")


class ServedSite:
    def __init__(self, options):
        self.options = dict(SITE_DEFAULTS)
        self.options.update(options)
        self.folder = self.options["folder"]
        self.config = cached_json(os.path.join(self.folder, "config.json"))
        self.url = self.config["url"]
        self.base_path = urllib.parse.urlsplit(self.url).path

    def version(self):
        if self.options["version"]:
            return int(self.options["version"])
        with open(os.path.join(self.folder, "current")) as f:
            return int(f.read())

    def manifest(self, version):
        return cached_json(os.path.join(self.folder, "v%d" % version, "manifest.json"))

    def read(self, *parts):
        path = os.path.join(self.folder, *parts)
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()


def sites_of(plan):
    """The plan's sites; one whose folder cannot be read is not served (its paths answer
    404, and the relay's other exchanges go on)."""
    out = []
    for options in plan.get("sites", []):
        try:
            out.append(ServedSite(options))
        except (OSError, ValueError, TypeError):
            pass
    return out


def header(pairs, name):
    for key, value in pairs:
        if key.lower() == name:
            return value
    return None


def numbers(text):
    """The parts of a many-version text, whatever separates them, without trailing zeros."""
    parts = [int(n) for n in re.findall(r"\d+", text or "")]
    while parts and parts[-1] == 0:
        parts.pop()
    return parts


def names_site(site, path, target, query):
    """Whether a request asks for site's directory."""
    if path == site.base_path:
        return True
    wanted = dict(query).get("url")
    if wanted is not None and wanted.rstrip("/") == site.url:
        return True
    # The site URL goes into the query unchanged and may hold its own query.
    raw = urllib.parse.unquote(target)
    at = raw.find("url=" + site.url)
    return at >= 0 and raw[at + 4 + len(site.url):][:1] in ("", "&", "?")


def directory(relay, plan, site, version):
    headers = relay.request.headers if hasattr(relay.request, "headers") else []
    try:
        manifest = site.manifest(version)
    except (OSError, ValueError):
        return 404, [], "not found", "site-directory"
    held = header(headers, "x_velkor_client_site_version")
    valid = (header(headers, "x_velkor_client_valid") or "").strip() == "true"
    many = header(headers, "x_velkor_client_site_many_version")
    same = (held is not None and held.strip() == str(version) and
            (many is None or numbers(many) == numbers(",".join(
                str(v) for v in manifest["source_versions"]))))
    date = site.options["server_date"]
    if date is None:
        date = plan.get("date") or http_date()
    answer = []
    if date != "":
        answer.append(("x-velkor-directory-server-date", date))
    answer.append(("x-velkor-directory-server-site-version", str(version)))
    if site.options["local_address"]:
        answer.append(("x-orv-http-local-addr", site.options["local_address"]))
    if site.options["archive_headers"]:
        diff = manifest["diffs"].get((held or "").strip())
        if diff:
            answer += [("x-orvgather-diffsite-url", diff["path"]),
                       ("x-orvgather-diffsite-size", str(diff["size"]))]
        if manifest["full"]:
            answer += [("x-orvgather-fullsite-url", manifest["full"]["path"]),
                       ("x-orvgather-fullsite-size", str(manifest["full"]["size"]))]
    if valid and same and site.options["unchanged"] == "empty":
        return 200, answer, b"", "site-directory"
    name = "directory" + ("-" + site.options["directory"] if site.options["directory"] else "")
    body = site.read("v%d" % version, name)
    if body is None:
        return 404, [], "not found", "site-directory"
    return 200, answer, body, "site-directory"


ARCHIVE = re.compile(r"/archives/v(\d+)/(full|diff-from-(\d+))$")
FILE = re.compile(r"/files/([0-9a-f]{40})/[^/]+$")


def answer(relay, plan, method, path, query, body):
    sites = sites_of(plan)
    target = getattr(relay.request, "target", path)
    for site in sites:
        if names_site(site, path, target, query):
            return directory(relay, plan, site, site.version())
    for site in sites:
        local = site.options["local_address"]
        if local and path.startswith(local):
            name = urllib.parse.unquote(path[len(local):])
            for entry in site.manifest(site.version())["entries"]:
                if name in (entry["name"], entry["haurlname"]):
                    return 200, [], site.read("store", entry["stored"]), "site-file"
            return 404, [], "not found", "site-file"
        if not path.startswith(site.base_path + "/"):
            continue
        rest = path[len(site.base_path):]
        match = FILE.match(rest)
        if match:
            data = site.read("store", match.group(1))
            if data is None:
                return 404, [], "not found", "site-file"
            return 200, [], data, "site-file"
        match = ARCHIVE.match(rest)
        if match:
            version = int(match.group(1))
            if match.group(2) == "full":
                data, what = site.read("v%d" % version, "full.archive"), "site-full-archive"
            else:
                data = site.read("v%d" % version, "diff-from-%s.archive" % match.group(3))
                what = "site-diff-archive"
            if data is None:
                return 404, [], "not found", what
            return 200, [], data, what
    return None


def apply_fault(fault, status, headers, body):
    kind = fault.get("kind")
    data = body if isinstance(body, bytes) else body.encode("utf-8")
    if kind == "body_corrupt":
        data = bytearray(data)
        offset = int(fault.get("offset", len(data) // 2))
        if 0 <= offset < len(data):
            data[offset] ^= int(fault.get("xor", 1))
        return status, headers, bytes(data)
    if kind == "body_truncate":
        return status, headers, data[:int(fault.get("keep", len(data) // 2))]
    if kind == "body_extend":
        return status, headers, data + b"A" * int(fault.get("extra", 16))
    return None
