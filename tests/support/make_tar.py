"""Writes a gzip tar archive from a list of entries, including the kinds a safe unpacker must
refuse (absolute names, "..", links pointing outside):

    make_tar.py OUT.tar.gz '[{"name": "a", "type": "file", "data": "...", "mode": 493}, ...]'

type: file (data, mode), dir, symlink (target), hardlink (target), fifo, chardev."""

import io
import json
import sys
import tarfile


def write_tar(out, entries):
    with tarfile.open(out, "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for entry in entries:
            info = tarfile.TarInfo(entry["name"])
            info.mode = entry.get("mode", 0o644)
            kind = entry.get("type", "file")
            if kind == "file":
                data = entry.get("data", "").encode()
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
                continue
            if kind == "dir":
                info.type, info.mode = tarfile.DIRTYPE, entry.get("mode", 0o755)
            elif kind == "symlink":
                info.type, info.linkname = tarfile.SYMTYPE, entry["target"]
            elif kind == "hardlink":
                info.type, info.linkname = tarfile.LNKTYPE, entry["target"]
            elif kind == "fifo":
                info.type = tarfile.FIFOTYPE
            elif kind == "chardev":
                info.type, info.devmajor, info.devminor = tarfile.CHRTYPE, 1, 3
            archive.addfile(info)


if __name__ == "__main__":
    write_tar(sys.argv[1], json.loads(sys.argv[2]))
