#!/usr/bin/env python3
"""Writes <index>.<TAG>.keys from the reference dumps of other programs' compound index files.

Each line: the record number, then the key: "c <hex of the code page 866 bytes, trailing blanks
removed>", "n <number>", "d <YYYYMMDD or ->", or "w" for a tag that is walked only.
"""
import json
import sys

WALK_ONLY = {("h30_vfp.cdx", t) for t in ("QTY", "STAMP", "RATIO")}


def main(dump, out_prefix):
    data = json.load(open(dump, encoding="utf-8"))
    name = out_prefix.rsplit("/", 1)[-1]
    for tag in data["tags"]:
        lines = ["# %s %s: record, key (%s)" % (name, tag["tag"], tag["key"])]
        for recno, key in zip(tag["recnos"], tag["keys"]):
            if (name, tag["tag"]) in WALK_ONLY:
                lines.append("%d w" % recno)
            elif isinstance(key, bool):
                lines.append("%d c %s" % (recno, ("T" if key else "F").encode().hex()))
            elif isinstance(key, (int, float)):
                lines.append("%d n %r" % (recno, float(key)))
            elif tag["tag"] == "DDATE":
                lines.append("%d d %s" % (recno, key.strip() or "-"))
            else:
                lines.append("%d c %s" % (recno, key.rstrip(" ").encode("cp866").hex()))
        with open("%s.%s.keys" % (out_prefix, tag["tag"]), "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
