#!/usr/bin/env python3
"""Makes the packages cpack wrote the same whoever builds them, wherever:

    package_normalize.py PACKAGE...

- a .tar.gz: entries sorted by name, owned by 0/0 (root), gzip without a
  name or a time;
- a .zip: entries sorted by name, without the extra fields that carry the
  builder's uid and gid;
The members' own times stay: SOURCE_DATE_EPOCH set them.
"""
import gzip
import io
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


def main(paths):
    for path in paths:
        if path.endswith(".tar.gz"):
            normalize_tar_gz(path)
        elif path.endswith(".zip"):
            normalize_zip(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
