#!/usr/bin/python3
"""Compares the field values the engine read or wrote with an independent reading.

    compare_fields.py expected <table.expected.json> <dump>
    compare_fields.py dbfread <table.dbf> <dump>
    compare_fields.py records <table.expected.json>

The dump has one line per field of every record, tab-separated:
    recno  deleted(0/1)  field  type  value  raw-hex
where value is, by type: C the display text and M the memo text as hex of code page 866
bytes ("-" for no memo); N, F, I, Y, B, T the number ("%.17g"); D the Julian day (0: none);
L 1 or 0. "expected" compares with the reference dumps of other readers, "dbfread" reads the
table with python3-dbfread. Prints every difference; exit status 1 when there is one.

"records" prints the reference dump in lines a C++ test reads without a JSON library:
"header <version> <count> <header length> <record length> <byte 28> <file size> <tail hex>",
"field <name> <type> <length> <decimals> <offset>", then per record
"record <recno> <deleted 0/1> <value>..." with one value per field: C the code page 866 bytes
without trailing blanks in hex ("=" when empty), N/F/B/I a number, D "yyyymmdd", L "T"/"F",
"-" for no value, "*" where the tests do not look (memo and date-time fields, Y).
"""

import datetime
import decimal
import json
import sys

DAY_BEFORE_YEAR_ONE = 1721425
MS_PER_DAY = 86400000


def load_expected(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    types = {field["name"]: field["type"] for field in data["fields"]}
    records = []
    for record in data["records"]:
        values = {}
        for name, kind in types.items():
            v = record.get(name)
            if v is not None and kind == "D":
                v = datetime.date.fromisoformat(v)
            elif v is not None and kind == "T":
                v = datetime.datetime.fromisoformat(v)
            elif v is not None and kind == "Y":
                v = decimal.Decimal(v)
            values[name] = v
        records.append((record["deleted"], values))
    # Where the reference readers disagreed, each one's reading is kept beside the one taken.
    readings = {}
    for d in data.get("disagreements") or []:
        readings[(d["recno"], d["field"])] = [v for v in d.get("values", {}).values()
                                              if isinstance(v, str)]
    return types, records, False, readings


def file_order_dbfread(path):
    """Records in file order with their deletion flags, parsed by dbfread's field parser."""
    import dbfread

    table = dbfread.DBF(path, encoding="cp866", load=False, char_decode_errors="strict")
    types = {field.name: field.type for field in table.fields}
    records = []
    with open(path, "rb") as infile, table._open_memofile() as memofile:
        parser = table.parserclass(table, memofile)
        infile.seek(table.header.headerlen)
        while True:
            mark = infile.read(1)
            if mark in (b"\x1a", b""):
                break
            values = {f.name: parser.parse(f, infile.read(f.length)) for f in table.fields}
            records.append((mark == b"*", values))
    return types, records, table.header.dbversion == 0x8B, {}


def text_of(hex_text):
    return bytes.fromhex(hex_text).decode("cp866")


def matches(kind, value, raw_hex, expected, db4_reader):
    raw = bytes.fromhex(raw_hex)
    if kind == "C":
        return text_of(value) == (expected or "")
    if kind == "M" or (kind in "BG" and not isinstance(expected, float)):
        if expected is None or expected == "":
            return value in ("-", "")
        if value == "-":
            return False
        text = text_of(value)
        if isinstance(expected, bytes):
            expected = expected.decode("cp866")
        if db4_reader:
            # dbfread takes a dBase IV block's length as the text's and reads the 8 bytes after
            # it too; the engine zero-fills the rest of its block.
            tail = expected[len(text):]
            return expected.startswith(text) and len(tail) <= 8 and tail.strip("\0") == ""
        return text == expected
    if kind == "D":
        if expected is None:
            return int(value) == 0
        return int(value) == expected.toordinal() + DAY_BEFORE_YEAR_ONE
    if kind == "L":
        if expected is None:
            return value == "0" and raw.strip(b" ?") == b""
        return value == ("1" if expected else "0")
    if kind == "T":
        if expected is None:
            return raw.strip(b" \0") == b""
        day = expected.toordinal()
        ms = (expected - datetime.datetime(expected.year, expected.month, expected.day))
        total = day * MS_PER_DAY + round(ms / datetime.timedelta(milliseconds=1))
        return int(float(value)) == total
    if kind == "Y":
        return round(decimal.Decimal(value) * 10000) == round(decimal.Decimal(expected) * 10000)
    number = float(value)
    if expected is None:
        return number == 0 and raw.strip(b" ") == b""
    return abs(number - float(expected)) <= 1e-9 * max(1.0, abs(float(expected)))


def record_value(field, v):
    kind = field["type"]
    if kind in ("M", "T", "Y", "G"):
        return "*"
    if v is None:
        return "-"
    if kind == "C":
        b = v.encode("cp866").rstrip(b" ")
        return b.hex() if b else "="
    if kind == "D":
        return v.replace("-", "")
    if kind == "L":
        return "T" if v else "F"
    return repr(float(v)) if kind == "B" else str(v)


def print_records(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    h = data["header"]
    print("header %d %d %d %d %d %d %s" % (int(h["version"], 16), h["record_count"], h["header_length"],
                                           h["record_length"], h["flags_byte28"], h["file_size"],
                                           h["bytes_after_records"] or "="))
    for f in data["fields"]:
        print("field %s %s %d %d %d" % (f["name"], f["type"], f["length"], f["decimals"], f["offset"]))
    for r in data["records"]:
        print(" ".join(["record", str(r["recno"]), "1" if r["deleted"] else "0"] +
                       [record_value(f, r[f["name"]]) for f in data["fields"]]))
    return 0


def main():
    if sys.argv[1] == "records":
        return print_records(sys.argv[2])
    mode, source, dump_path = sys.argv[1:4]
    if mode == "expected":
        types, records, db4_reader, readings = load_expected(source)
    else:
        types, records, db4_reader, readings = file_order_dbfread(source)
    seen = {}
    problems = []
    notes = []
    with open(dump_path, encoding="ascii") as f:
        for line in f:
            recno, deleted, name, kind, value, raw_hex = line.rstrip("\n").split("\t")
            recno = int(recno)
            seen.setdefault(recno, set()).add(name)
            if recno > len(records):
                problems.append(f"record {recno}: not in the reference ({len(records)} records)")
                continue
            ref_deleted, ref_values = records[recno - 1]
            if (deleted == "1") != ref_deleted:
                problems.append(f"record {recno}: deleted {deleted}, reference {ref_deleted}")
            if name not in ref_values:
                problems.append(f"record {recno}: field {name} not in the reference")
                continue
            expected = ref_values[name]
            if not matches(kind, value, raw_hex, expected, db4_reader):
                others = [r for r in readings.get((recno, name), [])
                          if kind in "CM" and value != "-" and text_of(value) == r]
                if others:
                    notes.append(f"record {recno} {name}: reads as another reference reader "
                                 f"read it, not as the reference dump took it")
                    continue
                shown = text_of(value) if kind in "CM" and value != "-" else value
                problems.append(
                    f"record {recno} {name} ({kind}): engine {shown!r}, reference {expected!r}")
    if len(seen) != len(records):
        problems.append(f"engine read {len(seen)} records, the reference has {len(records)}")
    for recno, names in seen.items():
        if len(names) != len(types):
            problems.append(f"record {recno}: {len(names)} fields read of {len(types)}")
    for n in notes:
        print(n)
    for p in problems[:50]:
        print(p)
    if problems:
        print(f"{len(problems)} differences")
        return 1
    print(f"{len(records)} records, {len(types)} fields: equal")
    return 0


if __name__ == "__main__":
    sys.exit(main())
