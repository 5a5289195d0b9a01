#!/usr/bin/env python3
"""The parts of other projects that Qt carries, as Qt's own attribution files
(qt_attribution.json in Qt's source) list them, for the Windows zip's NOTICE.txt.

  extract TARBALL FOLDER    copies from Qt's source tarball the attribution files, the
                            licence and copyright files they name and LICENSES/ into FOLDER
  notice SOURCE QT STAGE    writes each part that the zip in STAGE carries into
                            STAGE/licenses/Qt/third-party/<Id>/ (its licence texts and its
                            copyright) and prints NOTICE.txt's list of them
  check SOURCE QT ZIP       checks an unpacked zip against SOURCE: every part it carries is
                            named in its NOTICE.txt, with the same licence texts and copyright

SOURCE is a folder that extract wrote, or for check a tarball too; QT is the Qt for Windows the
zip was built with, whose features say which optional parts it has. Which parts the zip does
not carry, and why, is packaging/windows/qt-parts-left-out.txt; every other part is credited.
It does not judge what the licences ask beyond their texts and copyrights.
"""
import json
import pathlib
import re
import sys
import tarfile

LEFT_OUT = pathlib.Path(__file__).resolve().parents[2] / "packaging/windows/qt-parts-left-out.txt"
THIRD_PARTY = "licenses/Qt/third-party"


def fail(message):
    print(f"qt-attributions: {message}", file=sys.stderr)
    sys.exit(1)


def read_tarball(tarball, wanted):
    """The files of the tarball for which wanted(path) holds, by their path in Qt's source."""
    files = {}
    with tarfile.open(tarball) as archive:
        for member in archive:
            path = member.name.split("/", 1)[-1]
            if member.isfile() and wanted(path):
                files[path] = archive.extractfile(member).read()
    return files


def entries_of(path, data):
    """The entries of one attribution file, each with the folder it lies in."""
    parsed = json.loads(data.decode("utf-8"), strict=False)
    folder = str(pathlib.PurePosixPath(path).parent)
    return [dict(entry, Folder=folder) for entry in (parsed if isinstance(parsed, list) else [parsed])]


def named_files(entry):
    """The licence and copyright files that an entry names, by their path in Qt's source."""
    names = entry.get("LicenseFiles") or entry.get("LicenseFile") or []
    names = [names] if isinstance(names, str) else list(names)
    if entry.get("CopyrightFile"):
        names.append(entry["CopyrightFile"])
    return [normal(f"{entry['Folder']}/{name}") for name in names]


def normal(path):
    parts = []
    for part in path.split("/"):
        if part == "..":
            parts.pop()
        elif part not in ("", "."):
            parts.append(part)
    return "/".join(parts)


def licence_texts(entry, files):
    """(name in the zip, bytes) of each licence text: the files the entry names, or else the
    texts in LICENSES/ of the licence ids it names. A part in the public domain may have none."""
    names = entry.get("LicenseFiles") or entry.get("LicenseFile") or []
    names = [names] if isinstance(names, str) else list(names)
    texts = []
    for name in names:
        path = normal(f"{entry['Folder']}/{name}")
        if path not in files:
            fail(f"{entry['Id']} names {path}, which Qt's source lacks")
        texts.append((pathlib.PurePosixPath(path).name, files[path]))
    if not names:
        for licence in re.findall(r"[A-Za-z0-9.+-]+", entry.get("LicenseId") or ""):
            if f"LICENSES/{licence}.txt" in files:
                texts.append((f"{licence}.txt", files[f"LICENSES/{licence}.txt"]))
    return [(name if name.endswith(".txt") else name + ".txt", text) for name, text in texts]


def copyright_of(entry, files):
    if entry.get("CopyrightFile"):
        return files[normal(f"{entry['Folder']}/{entry['CopyrightFile']}")].decode("utf-8")
    text = entry.get("Copyright") or ""
    return "\n".join(text) if isinstance(text, list) else text


def load(source):
    """The entries and the files of a folder that extract wrote, or of a tarball."""
    def attributions(files):
        return [entry for path, data in sorted(files.items())
                if path.endswith("qt_attribution.json") for entry in entries_of(path, data)]

    source = pathlib.Path(source)
    if source.is_dir():
        files = {str(p.relative_to(source)): p.read_bytes()
                 for p in source.rglob("*") if p.is_file()}
    else:
        # The attribution files and LICENSES/ first, then the files that they name.
        files = read_tarball(source, lambda p: p.endswith("qt_attribution.json")
                             or p.startswith("LICENSES/"))
        names = {name for entry in attributions(files) for name in named_files(entry)}
        files.update(read_tarball(source, lambda p: p in names))
    entries = attributions(files)
    if not entries:
        fail(f"{source} holds no qt_attribution.json")
    return entries, files


def qt_features(qt):
    """The features of the Qt build at qt, as its config headers define them: name -> on."""
    features = {}
    for header in pathlib.Path(qt, "include").rglob("*config*.h"):
        text = header.read_text(encoding="utf-8")
        for name, value in re.findall(r"#define QT_FEATURE_(\w+) (-?1)", text):
            features[name] = value == "1"
    if not features:
        fail(f"no Qt features in {qt}/include")
    return features


def left_out(features, modules):
    """Id -> why the zip does not carry it, for the lines of LEFT_OUT whose condition holds."""
    reasons = {}
    for line in LEFT_OUT.read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        ident, condition, reason = line.split(None, 2)
        kind, _, name = condition.partition(":")
        if kind == "always":
            holds = True
        elif kind == "feature":
            if name not in features:
                fail(f"{LEFT_OUT.name}: Qt has no feature {name}")
            holds = not features[name]
        elif kind == "module":
            holds = name not in modules
        else:
            fail(f"{LEFT_OUT.name}: unknown condition {condition}")
        if holds:
            reasons[ident] = reason
    return reasons


def carried(entries, qt, zip_root):
    """The entries of the parts that the zip carries, in the order of their names. A line of
    LEFT_OUT may name a part that this release of Qt does not list: it serves several."""
    modules = {p.name[3:-4] for p in pathlib.Path(zip_root).glob("Qt6*.dll")}
    reasons = left_out(qt_features(qt), modules)
    parts = [e for e in entries if e["Id"] not in reasons]
    return sorted(parts, key=lambda e: (e["Name"].lower(), e["Id"]))


def notice(source, qt, stage):
    entries, files = load(source)
    parts = carried(entries, qt, stage)
    lines = []
    for entry in parts:
        folder = pathlib.Path(stage, THIRD_PARTY, entry["Id"])
        folder.mkdir(parents=True)
        for name, text in licence_texts(entry, files):
            (folder / name).write_bytes(text)
        (folder / "COPYRIGHT.txt").write_text(copyright_of(entry, files).rstrip("\n") + "\n",
                                              encoding="utf-8")
        licence = entry.get("LicenseId") or entry.get("License") or "see its copyright"
        # A release number, where the entry gives one; a commit's hash or a web address says
        # little to a reader.
        version = entry.get("Version") or ""
        version = f" {version}" if re.fullmatch(r"v?[0-9][0-9A-Za-z.]{0,11}", version) else ""
        lines.append(f"{entry['Name']}{version} ({licence})")
        lines.append("    " + f"{THIRD_PARTY}/{entry['Id']}".replace("/", "\\"))
    print("\n".join(lines))


def check(source, qt, zip_root):
    entries, files = load(source)
    parts = carried(entries, qt, zip_root)
    root = pathlib.Path(zip_root)
    notice_text = (root / "NOTICE.txt").read_text(encoding="utf-8").replace("\r", "")
    for entry in parts:
        folder_name = f"{THIRD_PARTY}/{entry['Id']}"
        if entry["Name"] not in notice_text or folder_name.replace("/", "\\") not in notice_text:
            fail(f"NOTICE.txt does not credit {entry['Name']} ({entry['Id']}) with {folder_name}")
        folder = root / folder_name
        for name, text in licence_texts(entry, files) + [
                ("COPYRIGHT.txt", copyright_of(entry, files).rstrip("\n").encode() + b"\n")]:
            held = folder / name
            if not held.is_file():
                fail(f"the zip lacks {folder_name}/{name}, {entry['Name']}'s")
            if held.read_bytes().replace(b"\r\n", b"\n") != text.replace(b"\r\n", b"\n"):
                fail(f"{folder_name}/{name} is not {entry['Name']}'s text in Qt's source")
    print(f"{len(parts)} parts of other projects credited as Qt's attribution files list them")


def extract(tarball, folder):
    _, files = load(tarball)
    for path, data in files.items():
        target = pathlib.Path(folder, path)
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)


if __name__ == "__main__":
    commands = {"extract": (extract, 2), "notice": (notice, 3), "check": (check, 3)}
    command = commands.get(sys.argv[1] if len(sys.argv) > 1 else "")
    if command is None or len(sys.argv) != command[1] + 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    command[0](*sys.argv[2:])
