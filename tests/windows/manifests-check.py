#!/usr/bin/env python3
"""Checks the manifests that scripts/windows-manifests wrote for winget and Scoop, offline: what
each package manager's own validation checks of the fields they hold, and what Vellomir asks of
them, and that every hash is that of its file.

winget, as its 1.12.0 schemas (version, installer, defaultLocale) and `winget validate` have it
(the winget-cli repository: schemas/JSON/manifests/v1.12.0, ManifestValidation.cpp, the schema
header check) and as the winget-pkgs repository lays manifests out: each field known, in
PascalCase, once; the required ones; patterns, lengths and enumerations; the schema header of
each file; the three files agreeing; no two installers alike; an archive's nested installer;
a portable installer without a scope. Vellomir: the MSI per user, with its own product code
and the entry Settings shows, and the zip as a portable program whose folder goes on PATH.

Scoop, as its schema.json and its buckets' tests have it: each property known, the required
ones, the version's pattern, addresses, the hash's form, the shortcuts' and persist's shapes,
and the bucket files' style (no BOM, CR LF, a final newline, no trailing blanks, no tabs).
Vellomir: the zip, a Start-menu shortcut, and spellbook.txt persisted as a file.

Usage: manifests-check.py MANIFESTS ZIP MSI   (MANIFESTS: the folder holding winget/ and scoop/)
"""

import hashlib
import json
import re
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path, PureWindowsPath

try:
    import yaml
except ImportError:
    print("SKIP: the manifests' check needs the Debian package python3-yaml", file=sys.stderr)
    sys.exit(77)

errors = []


def error(where, text):
    errors.append(f"{where}: {text}")


# winget's definitions, from its 1.12.0 schemas.
IDENTIFIER = r"^[^\.\s\\/:\*\?\"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?\"<>\|\x01-\x1f]{1,32}){1,7}$"
VERSION = r"^[^\\/:\*\?\"<>\|\x01-\x1f]+$"
LOCALE = r"^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$"
FIELD = r"(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])"
MANIFEST_VERSION = rf"^{FIELD}(\.{FIELD}){{2}}$"
OS_VERSION = rf"^{FIELD}(\.{FIELD}){{0,3}}$"
URL = r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$"
SHA256 = r"^[A-Fa-f0-9]{64}$"
INSTALLER_TYPES = ["msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn", "pwa",
                   "portable", "font"]
NESTED_TYPES = [t for t in INSTALLER_TYPES if t not in ("zip", "pwa")]
# The types that winget lets name a product code, and write an entry that Settings shows.
ARP_TYPES = ["msi", "wix", "burn", "exe", "inno", "nullsoft", "portable"]


def text(pattern=None, low=None, high=None, enum=None):
    return {"type": str, "pattern": pattern, "min": low, "max": high, "enum": enum}


def url():
    return text(URL, None, 2048)


SHARED = {
    "PackageIdentifier": text(IDENTIFIER, None, 128),
    "PackageVersion": text(VERSION, None, 128),
    "ManifestType": text(),
    "ManifestVersion": text(MANIFEST_VERSION),
}
VERSION_FIELDS = {**SHARED, "DefaultLocale": text(LOCALE, None, 20)}
LOCALE_FIELDS = {
    **SHARED,
    "PackageLocale": text(LOCALE, None, 20), "Publisher": text(None, 2, 256),
    "PublisherUrl": url(), "PublisherSupportUrl": url(), "PrivacyUrl": url(),
    "Author": text(None, 2, 256), "PackageName": text(None, 2, 256), "PackageUrl": url(),
    "License": text(None, 3, 512), "LicenseUrl": url(), "Copyright": text(None, 3, 512),
    "CopyrightUrl": url(), "ShortDescription": text(None, 3, 256),
    "Description": text(None, 3, 10000), "Moniker": text(None, 1, 40),
    "Tags": {"type": list, "items": text(None, 1, 40), "max": 16, "unique": True},
    "ReleaseNotes": text(None, 1, 10000), "ReleaseNotesUrl": url(),
    "InstallationNotes": text(None, 1, 10000), "PurchaseUrl": url(),
}
REQUIRED = {
    "version": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType",
                "ManifestVersion"],
    "installer": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType",
                  "ManifestVersion"],
    "defaultLocale": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher",
                      "PackageName", "License", "ShortDescription", "ManifestType",
                      "ManifestVersion"],
}
ARP_ENTRY = {
    "DisplayName": text(None, 1, 256), "Publisher": text(None, 1, 256),
    "DisplayVersion": text(None, 1, 128), "ProductCode": text(None, 1, 255),
    "UpgradeCode": text(None, 1, 255), "InstallerType": text(enum=INSTALLER_TYPES),
}
NESTED_FILE = {"RelativeFilePath": text(None, 1, 512), "PortableCommandAlias": text(None, 1, 40)}
# The fields that an installer may have, at the root of the installer manifest or in each.
INSTALLER_FIELDS = {
    "InstallerLocale": text(LOCALE, None, 20),
    "Platform": {"type": list, "items": text(enum=["Windows.Desktop", "Windows.Universal"]),
                 "max": 2, "unique": True},
    "MinimumOSVersion": text(OS_VERSION),
    "InstallerType": text(enum=INSTALLER_TYPES),
    "NestedInstallerType": text(enum=NESTED_TYPES),
    "NestedInstallerFiles": {"type": list, "items": {"type": dict, "fields": NESTED_FILE,
                                                     "required": ["RelativeFilePath"]},
                             "max": 1024},
    "Scope": text(enum=["user", "machine"]),
    "InstallModes": {"type": list, "items": text(enum=["interactive", "silent",
                                                       "silentWithProgress"]), "max": 3,
                     "unique": True},
    "UpgradeBehavior": text(enum=["install", "uninstallPrevious", "deny"]),
    "ProductCode": text(None, 1, 255),
    "ReleaseDate": text(r"^\d{4}-\d{2}-\d{2}$"),
    "AppsAndFeaturesEntries": {"type": list, "items": {"type": dict, "fields": ARP_ENTRY},
                               "max": 128, "unique": True},
    "ElevationRequirement": text(enum=["elevationRequired", "elevationProhibited",
                                       "elevatesSelf"]),
    "InstallationMetadata": {"type": dict, "fields": {
        "DefaultInstallLocation": text(None, 1, 2048)}},
    "ArchiveBinariesDependOnPath": {"type": bool},
}
INSTALLER = {
    "type": dict, "required": ["Architecture", "InstallerUrl", "InstallerSha256"],
    "fields": {**INSTALLER_FIELDS,
               "Architecture": text(enum=["x86", "x64", "arm", "arm64", "neutral"]),
               "InstallerUrl": url(), "InstallerSha256": text(SHA256)},
}
INSTALLER_MANIFEST = {**SHARED, **INSTALLER_FIELDS,
                      "Installers": {"type": list, "items": INSTALLER, "min": 1, "max": 1024}}


def check(where, value, rule):
    """value against rule: its type, and its pattern, length, enumeration, fields or items."""
    kind = rule["type"]
    if not isinstance(value, kind) or (kind is not bool and isinstance(value, bool)):
        error(where, f"{value!r} is no {kind.__name__}")
        return
    if kind is str:
        if rule.get("pattern") and not re.search(rule["pattern"], value):
            error(where, f"{value!r} does not match {rule['pattern']}")
        if rule.get("min") is not None and len(value) < rule["min"]:
            error(where, f"{value!r} is shorter than {rule['min']}")
        if rule.get("max") is not None and len(value) > rule["max"]:
            error(where, f"{value!r} is longer than {rule['max']}")
        if rule.get("enum") and value not in rule["enum"]:
            error(where, f"{value!r} is none of {rule['enum']}")
    elif kind is list:
        if len(value) < rule.get("min", 0) or len(value) > rule.get("max", len(value)):
            error(where, f"holds {len(value)} items")
        if rule.get("unique") and len({json.dumps(v, sort_keys=True) for v in value}) != len(value):
            error(where, "holds an item twice")
        for index, item in enumerate(value):
            check(f"{where}[{index}]", item, rule["items"])
    elif kind is dict:
        fields(where, value, rule["fields"], rule.get("required", []))


def fields(where, mapping, known, required):
    for name in required:
        if name not in mapping:
            error(where, f"lacks the required {name}")
    for name, value in mapping.items():
        if not re.fullmatch(r"[A-Z][A-Za-z0-9]*", name):
            error(where, f"{name} is not in PascalCase")
        if name not in known:
            error(where, f"{name} is no field winget knows")
        else:
            check(f"{where}.{name}", value, known[name])


class Loader(yaml.SafeLoader):
    """YAML as winget reads it: a key twice is an error, and a date stays text."""

    def construct_mapping(self, node, deep=False):
        keys = [self.construct_object(key, deep=deep) for key, _ in node.value]
        for key in keys:
            if keys.count(key) > 1:
                raise yaml.constructor.ConstructorError(None, None, f"{key} twice", node.start_mark)
        return super().construct_mapping(node, deep=deep)


Loader.yaml_implicit_resolvers = {
    first: [(tag, regexp) for tag, regexp in resolvers if tag != "tag:yaml.org,2002:timestamp"]
    for first, resolvers in yaml.SafeLoader.yaml_implicit_resolvers.items()}


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def msi_properties(msi):
    table = subprocess.run(["msiinfo", "export", str(msi), "Property"], check=True,
                           capture_output=True, text=True).stdout
    return dict(line.rstrip("\r").split("\t", 1) for line in table.splitlines()[3:] if "\t" in line)


def check_winget(folder, zip_path, msi_path):
    files = sorted(folder.rglob("*.yaml"))
    if len(files) != 3:
        error(str(folder), f"holds {len(files)} manifests, not the three of the multi-file form")
        return
    manifests = {}
    for path in files:
        raw = path.read_text(encoding="utf-8")
        try:
            document = yaml.load(raw, Loader=Loader)
        except yaml.YAMLError as problem:
            error(path.name, f"is no YAML winget reads: {problem}")
            continue
        kind = document.get("ManifestType") if isinstance(document, dict) else None
        if kind not in REQUIRED:
            error(path.name, f"has the manifest type {kind!r}")
            continue
        if kind in manifests:
            error(path.name, f"is a second {kind} manifest")
        manifests[kind] = (path, document)
        # The schema header before the first field, naming this type and version.
        header = re.search(r"^#\s*yaml-language-server:\s*(\S+)", raw.split("\n\n")[0], re.M)
        expected = (f"$schema=https://aka.ms/winget-manifest.{kind}."
                    f"{document.get('ManifestVersion')}.schema.json")
        if header is None:
            error(path.name, "has no schema header")
        elif header.group(1).lower() != expected.lower():
            error(path.name, f"has the schema header {header.group(1)}, not {expected}")
    if len(manifests) != 3:
        return
    (_, version), (installer_path, installer), (locale_path, locale) = (
        manifests["version"], manifests["installer"], manifests["defaultLocale"])
    for kind, known in (("version", VERSION_FIELDS), ("installer", INSTALLER_MANIFEST),
                        ("defaultLocale", LOCALE_FIELDS)):
        fields(manifests[kind][0].name, manifests[kind][1], known, REQUIRED[kind])
    # The three agree, and sit where winget-pkgs keeps them, named after their package.
    identifier = version.get("PackageIdentifier", "")
    for name in ("PackageIdentifier", "PackageVersion", "ManifestVersion"):
        values = {manifests[kind][1].get(name) for kind in manifests}
        if len(values) != 1:
            error(str(folder), f"the manifests give {name} as {sorted(map(str, values))}")
    if version.get("DefaultLocale") != locale.get("PackageLocale"):
        error(locale_path.name, "is not the default locale that the version manifest names")
    if version.get("ManifestVersion") != "1.12.0":
        error(str(folder), f"ManifestVersion {version.get('ManifestVersion')}: winget-pkgs takes 1.12.0")
    place = Path("manifests", identifier[0].lower(), *identifier.split("."),
                 str(version.get("PackageVersion")))
    names = {"version": f"{identifier}.yaml", "installer": f"{identifier}.installer.yaml",
             "defaultLocale": f"{identifier}.locale.{locale.get('PackageLocale')}.yaml"}
    for kind, (path, _) in manifests.items():
        if path.relative_to(folder) != place / names[kind]:
            error(path.name, f"is at {path.relative_to(folder)}, not {place / names[kind]}")
    if str(version.get("PackageVersion", "")).startswith(("<", ">")):
        error(str(folder), "the package version is approximate")

    installers = installer.get("Installers") or []
    seen = set()
    for index, entry in enumerate(installers):
        where = f"{installer_path.name}: Installers[{index}]"
        merged = {**{k: v for k, v in installer.items() if k in INSTALLER_FIELDS}, **entry}
        base = merged.get("InstallerType")
        nested = merged.get("NestedInstallerType")
        effective = nested if base == "zip" else base
        key = (effective, merged.get("Architecture"), merged.get("InstallerLocale"))
        scope = merged.get("Scope")
        for other_key, other_scope in seen:
            if other_key == key and (scope is None or other_scope is None or scope == other_scope):
                error(where, "is a second installer of the same type, architecture and locale")
        seen.add((key, scope))
        if merged.get("ProductCode") and effective not in ARP_TYPES:
            error(where, f"names a product code, which a {effective} installer has not")
        if merged.get("AppsAndFeaturesEntries") and effective not in ARP_TYPES:
            error(where, f"names entries for Settings, which a {effective} installer writes none of")
        for arp in merged.get("AppsAndFeaturesEntries") or []:
            if str(arp.get("DisplayVersion", "")).startswith(("<", ">")):
                error(where, "an entry's DisplayVersion is approximate")
        if effective == "portable":
            if len(merged.get("AppsAndFeaturesEntries") or []) > 1:
                error(where, "a portable installer has more than one entry for Settings")
            if scope is not None:
                error(where, "a portable installer takes no scope")
        if base == "zip":
            files = merged.get("NestedInstallerFiles") or []
            if nested is None or not files:
                error(where, "an archive needs NestedInstallerType and NestedInstallerFiles")
            if nested != "portable" and len(files) != 1:
                error(where, "an archive of another type than portable holds one installer")
            paths = [str(f.get("RelativeFilePath", "")).lower() for f in files]
            if len(set(paths)) != len(paths):
                error(where, "names a nested file twice")
            for path in paths:
                parts = PureWindowsPath(path).parts
                if PureWindowsPath(path).is_absolute() or ".." in parts:
                    error(where, f"the nested file {path} lies outside the archive")
    urls = [entry.get("InstallerUrl") for entry in installers]
    if len(set(urls)) != len(urls):
        error(installer_path.name, "two installers share an address")

    # What Vellomir asks: the MSI per user with its own codes and entry, the zip as a portable
    # program on PATH, each with its file's hash.
    by_type = {entry.get("InstallerType"): entry for entry in installers}
    msi = by_type.get("msi")
    archive = by_type.get("zip")
    if msi is None or archive is None or len(installers) != 2:
        error(installer_path.name, f"has the installers {sorted(map(str, by_type))}, not msi and zip")
        return
    properties = msi_properties(msi_path)
    if msi.get("Scope") != "user":
        error(installer_path.name, "the MSI is not installed per user (Scope: user)")
    if msi.get("ProductCode") != properties.get("ProductCode"):
        error(installer_path.name, f"the MSI's product code is {properties.get('ProductCode')}")
    entry = {"DisplayName": properties.get("ProductName"),
             "Publisher": properties.get("Manufacturer"),
             "DisplayVersion": properties.get("ProductVersion"),
             "ProductCode": properties.get("ProductCode"),
             "UpgradeCode": properties.get("UpgradeCode")}
    if msi.get("AppsAndFeaturesEntries") != [entry]:
        error(installer_path.name, f"the MSI's entry in Settings is not {entry}")
    if (archive.get("NestedInstallerType") != "portable"
            or archive.get("ArchiveBinariesDependOnPath") is not True):
        error(installer_path.name, "the zip is not a portable program whose folder goes on PATH "
              "(NestedInstallerType: portable, ArchiveBinariesDependOnPath: true)")
    with zipfile.ZipFile(zip_path) as archive_file:
        names = set(archive_file.namelist())
    for nested in archive.get("NestedInstallerFiles") or []:
        inside = str(nested.get("RelativeFilePath", "")).replace("\\", "/")
        if inside not in names or not inside.endswith("/vellomir.exe"):
            error(installer_path.name, f"the zip holds no program at {inside}")
    for entry, path in ((msi, msi_path), (archive, zip_path)):
        if str(entry.get("InstallerSha256", "")).lower() != sha256(path):
            error(installer_path.name, f"the hash of {path.name} is not that of the file")
        if not str(entry.get("InstallerUrl", "")).endswith("/" + path.name):
            error(installer_path.name, f"the address {entry.get('InstallerUrl')} is not {path.name}'s")


# Scoop's schema: the properties of a manifest and of an architecture, and the hash's form.
SCOOP_PROPERTIES = {"$schema", "_comment", "##", "architecture", "autoupdate", "bin", "persist",
                    "checkver", "cookie", "depends", "description", "env_add_path", "env_set",
                    "extract_dir", "extract_to", "hash", "homepage", "innosetup", "installer",
                    "license", "msi", "notes", "post_install", "post_uninstall", "pre_install",
                    "pre_uninstall", "psmodule", "shortcuts", "suggest", "uninstaller", "url",
                    "version"}
SCOOP_ARCHITECTURE = {"bin", "checkver", "env_add_path", "env_set", "extract_dir", "hash",
                      "installer", "msi", "post_install", "post_uninstall", "pre_install",
                      "pre_uninstall", "shortcuts", "uninstaller", "url"}
SCOOP_HASH = (r"^([a-fA-F0-9]{64}|(sha1|sha256|sha512|md5):([a-fA-F0-9]{32}|[a-fA-F0-9]{40}|"
              r"[a-fA-F0-9]{64}|[a-fA-F0-9]{128}))$")


def strings(value, nested=False):
    """A text, or a list of texts (or, where nested, of texts and lists of texts)."""
    if isinstance(value, str):
        return True
    return (isinstance(value, list) and len(value) >= 1 and
            all(isinstance(v, str) or (nested and strings(v)) for v in value))


def uri(value):
    return isinstance(value, str) and re.fullmatch(r"[A-Za-z][A-Za-z0-9+.-]*://\S+", value)


def check_scoop(path, zip_path):
    where = path.name
    raw = path.read_bytes()
    if raw.startswith(b"\xef\xbb\xbf"):
        error(where, "starts with a UTF-8 BOM")
    if not raw.endswith(b"\n"):
        error(where, "does not end with a newline")
    if any("\r" in line or "\n" in line for line in raw.decode("utf-8").split("\r\n")):
        error(where, "has line ends other than CR LF")
    for number, line in enumerate(raw.decode("utf-8").splitlines(), 1):
        if re.search(r"\s+$", line):
            error(where, f"line {number} ends in blanks")
        if not re.match(r"^[ ]*(\S|$)", line):
            error(where, f"line {number} is indented with other than spaces")

    def no_duplicates(pairs):
        keys = [key for key, _ in pairs]
        for key in keys:
            if keys.count(key) > 1:
                error(where, f"{key} twice")
        return dict(pairs)

    try:
        manifest = json.loads(raw.decode("utf-8"), object_pairs_hook=no_duplicates)
    except ValueError as problem:
        error(where, f"is no JSON: {problem}")
        return
    for name in manifest:
        if name not in SCOOP_PROPERTIES:
            error(where, f"{name} is no property Scoop knows")
    for name in ("version", "homepage", "license"):
        if name not in manifest:
            error(where, f"lacks the required {name}")
    if not re.fullmatch(r"[\w\.\-+_]+", str(manifest.get("version", ""))):
        error(where, f"the version {manifest.get('version')!r} is not Scoop's form")
    if not uri(manifest.get("homepage")):
        error(where, "the homepage is no address")
    license_value = manifest.get("license")
    if not (isinstance(license_value, str) or
            (isinstance(license_value, dict) and "identifier" in license_value)):
        error(where, "the licence is neither an identifier nor one with an address")
    if "description" in manifest and not isinstance(manifest["description"], str):
        error(where, "the description is no text")
    for name in ("pre_install", "post_install", "##"):
        if name in manifest and not strings(manifest[name]):
            error(where, f"{name} is neither a text nor texts")
    if "persist" in manifest and not strings(manifest["persist"], nested=True):
        error(where, "persist is neither a text nor texts")
    shortcuts = manifest.get("shortcuts", [])
    if not (isinstance(shortcuts, list) and shortcuts and all(
            isinstance(s, list) and 2 <= len(s) <= 4 and all(isinstance(t, str) for t in s)
            for s in shortcuts)):
        error(where, "the shortcuts are not lists of two to four texts")
    architectures = manifest.get("architecture", {})
    if not isinstance(architectures, dict):
        error(where, "architecture is no object")
        return
    for name, architecture in architectures.items():
        if name not in ("32bit", "64bit", "arm64"):
            error(where, f"{name} is no architecture Scoop knows")
            continue
        for key in architecture:
            if key not in SCOOP_ARCHITECTURE:
                error(where, f"{name}.{key} is no property Scoop knows")
        address = architecture.get("url")
        if address is not None and (not uri(address) or "$" in address):
            error(where, f"{name}.url is no address without $")
        if "hash" in architecture and not re.fullmatch(SCOOP_HASH, str(architecture["hash"])):
            error(where, f"{name}.hash is not Scoop's form of a hash")
        if "extract_dir" in architecture and not strings(architecture["extract_dir"]):
            error(where, f"{name}.extract_dir is neither a text nor texts")
    if not any("url" in a for a in architectures.values()) and "url" not in manifest:
        error(where, "names no address to download")

    # What Vellomir asks: the zip with its hash, unpacked into its own folder, a Start-menu
    # shortcut to the program, and spellbook.txt kept across updates as a file.
    zip_entry = architectures.get("64bit", {})
    if zip_entry.get("hash", "").lower() != sha256(zip_path):
        error(where, f"the hash of {zip_path.name} is not that of the file")
    if not str(zip_entry.get("url", "")).endswith("/" + zip_path.name):
        error(where, f"the address {zip_entry.get('url')} is not {zip_path.name}'s")
    with zipfile.ZipFile(zip_path) as archive_file:
        names = set(archive_file.namelist())
    folder = zip_entry.get("extract_dir", "")
    if ["vellomir.exe", "Vellomir"] not in shortcuts or f"{folder}/vellomir.exe" not in names:
        error(where, f"no Start-menu shortcut Vellomir to vellomir.exe in the zip's {folder}")
    persist = manifest.get("persist")
    if "spellbook.txt" not in ([persist] if isinstance(persist, str) else persist or []):
        error(where, "spellbook.txt is not kept across updates (persist)")
    # Scoop makes a persisted name that is in neither place a folder: the first install makes
    # the book a file beforehand, unless Scoop keeps one already.
    pre_install = manifest.get("pre_install", "")
    pre_install = "\n".join(pre_install) if isinstance(pre_install, list) else pre_install
    if not (re.search(r'Test-Path\s+"\$persist_dir\\spellbook\.txt"', pre_install) and
            re.search(r'New-Item\s+"\$dir\\spellbook\.txt"\s+-ItemType\s+File', pre_install)):
        error(where, "pre_install does not make spellbook.txt a file where Scoop keeps none")


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: manifests-check.py MANIFESTS ZIP MSI")
    folder, zip_path, msi_path = (Path(a) for a in sys.argv[1:])
    if shutil.which("msiinfo") is None:
        print("SKIP: the manifests' check needs the Debian package msitools", file=sys.stderr)
        sys.exit(77)
    for path in (folder / "winget", folder / "scoop" / "vellomir.json", zip_path, msi_path):
        if not path.exists():
            sys.exit(f"FAIL: no {path}: scripts/windows makes it")
    check_winget(folder / "winget", zip_path, msi_path)
    check_scoop(folder / "scoop" / "vellomir.json", zip_path)
    if errors:
        for line in errors:
            print(f"FAIL: {line}", file=sys.stderr)
        sys.exit(1)
    print("ok: the winget manifests (1.12.0) and the Scoop manifest hold what their package "
          "managers' validation and Vellomir ask, and each hash is its file's")


if __name__ == "__main__":
    main()
