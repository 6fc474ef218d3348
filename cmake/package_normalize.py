#!/usr/bin/env python3
"""Makes the packages cpack wrote the same whoever builds them, wherever:

    package_normalize.py PACKAGE...

- a .tar.gz: entries sorted by name, owned by 0/0 (root), gzip without a
  name or a time;
- a .zip: entries sorted by name, without the extra fields that carry the
  builder's uid and gid;
- a .deb: Installed-Size counted from the files (each rounded up to a KiB,
  each folder or link one), as dpkg-gencontrol counts it, not from the
  build machine's file system; the maintainer scripts that only run
  ldconfig left out, since the ldconfig trigger does that; the control
  archive and the ar archive rewritten deterministically (owner 0, mode
  0644, time 0).
The members' own times stay: SOURCE_DATE_EPOCH set them (and clamps those
of a .deb's control files).
"""
import gzip
import io
import lzma
import os
import re
import sys
import tarfile
import zipfile


def normalized_tar(data, compress):
    """A tar archive's bytes, rewritten sorted and owned by root."""
    with tarfile.open(fileobj=io.BytesIO(data)) as source:
        members = sorted(source.getmembers(), key=lambda member: member.name)
        output = io.BytesIO()
        with tarfile.open(fileobj=output, mode="w", format=tarfile.GNU_FORMAT) as target:
            for member in members:
                member.uid = member.gid = 0
                member.uname = member.gname = "root"
                target.addfile(member, source.extractfile(member) if member.isfile() else None)
    return compress(output.getvalue())


def gzip_bytes(data):
    output = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=output, mtime=0) as target:
        target.write(data)
    return output.getvalue()


def normalize_tar_gz(path):
    with open(path, "rb") as package:
        data = gzip.decompress(package.read())
    with open(path, "wb") as package:
        package.write(normalized_tar(data, gzip_bytes))


def normalize_zip(path):
    with zipfile.ZipFile(path) as source:
        entries = [(info, source.read(info)) for info in source.infolist()]
    with zipfile.ZipFile(path, "w") as target:
        for info, data in sorted(entries, key=lambda entry: entry[0].filename):
            clean = zipfile.ZipInfo(info.filename, info.date_time)
            clean.external_attr = info.external_attr
            clean.create_system = 3
            clean.compress_type = zipfile.ZIP_DEFLATED
            target.writestr(clean, data)


def ar_members(data):
    if not data.startswith(b"!<arch>\n"):
        raise ValueError("not an ar archive")
    at, members = 8, []
    while at < len(data):
        header = data[at:at + 60]
        name = header[:16].decode().strip().rstrip("/")
        size = int(header[48:58].decode().strip())
        members.append((name, data[at + 60:at + 60 + size]))
        at += 60 + size + (size % 2)
    return members


def ar_bytes(members):
    output = bytearray(b"!<arch>\n")
    for name, data in members:
        output += f"{name:<16}{0:<12}{0:<6}{0:<6}{'100644':<8}{len(data):<10}`\n".encode()
        output += data
        if len(data) % 2:
            output += b"\n"
    return bytes(output)


def decompress(name, data):
    if name.endswith(".xz"):
        return lzma.decompress(data), lambda raw: lzma.compress(raw, preset=6)
    if name.endswith(".gz"):
        return gzip.decompress(data), gzip_bytes
    if name.endswith(".zst"):
        raise ValueError("zstd members are not handled")
    return data, lambda raw: raw


# What CPack writes as postinst and postrm for a package with a shared
# library: ldconfig and nothing else.
LDCONFIG_ONLY = re.compile(rb"#!/bin/sh\s+set -e\s+(if \[ \"\$1\" = \"(configure|remove)\" \]; then\s+)?ldconfig\s+(fi\s*)?")


def installed_size(data_tar):
    kib = 0
    with tarfile.open(fileobj=io.BytesIO(data_tar)) as files:
        for member in files.getmembers():
            if member.name in (".", "./"):
                continue
            kib += (member.size + 1023) // 1024 if member.isfile() else 1
    return kib


def normalize_deb(path):
    with open(path, "rb") as package:
        members = ar_members(package.read())
    data_member = next(data for name, data in members if name.startswith("data.tar"))
    data_name = next(name for name, _ in members if name.startswith("data.tar"))
    size = installed_size(decompress(data_name, data_member)[0])
    rewritten = []
    for name, data in members:
        if name.startswith("control.tar"):
            raw, compress = decompress(name, data)
            with tarfile.open(fileobj=io.BytesIO(raw)) as source:
                output = io.BytesIO()
                with tarfile.open(fileobj=output, mode="w", format=tarfile.GNU_FORMAT) as target:
                    for member in sorted(source.getmembers(), key=lambda member: member.name):
                        content = source.extractfile(member).read() if member.isfile() else None
                        if member.name.lstrip("./") in ("postinst", "postrm") and \
                                LDCONFIG_ONLY.fullmatch(content or b""):
                            continue
                        if member.name.lstrip("./") == "control":
                            content = re.sub(rb"(?m)^Installed-Size: \d+$",
                                             f"Installed-Size: {size}".encode(), content)
                            member.size = len(content)
                        member.uid = member.gid = 0
                        member.uname = member.gname = "root"
                        # Modes as dpkg-deb expects them, whatever the
                        # builder's umask made of a generated file.
                        if member.isfile():
                            scripts = ("preinst", "postinst", "prerm", "postrm", "config")
                            member.mode = 0o755 if member.name.lstrip("./") in scripts else 0o644
                        # Control files made at configure time (symbols,
                        # triggers) carry that time: clamp it as the staged
                        # files' were set.
                        if "SOURCE_DATE_EPOCH" in os.environ:
                            member.mtime = min(member.mtime, int(os.environ["SOURCE_DATE_EPOCH"]))
                        target.addfile(member, io.BytesIO(content) if content is not None else None)
            data = compress(output.getvalue())
        rewritten.append((name, data))
    with open(path, "wb") as package:
        package.write(ar_bytes(rewritten))


def main(paths):
    for path in paths:
        if path.endswith(".tar.gz"):
            normalize_tar_gz(path)
        elif path.endswith(".zip"):
            normalize_zip(path)
        elif path.endswith(".deb"):
            normalize_deb(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
