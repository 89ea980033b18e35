#!/usr/bin/env python3
"""Writes <table>.records beside each table: the header facts and every record's field values
as independent readers see them, in a form a C++ test reads without a JSON library.

  python3 make_records.py EXPECTED_DIR TABLE...

Lines: "header <version> <count> <header length> <record length> <byte 28> <file size> <tail hex>",
"field <name> <type> <length> <decimals> <offset>", then per record
"record <recno> <deleted 0/1> <value>..." with one value per field: C the code page 866 bytes
without trailing blanks in hex ("=" when empty), N/B/I a number, D "yyyymmdd", L "T"/"F",
"-" for no value, "*" where the test does not look (memo and date-time fields, Y)."""
import json, os, sys

def value(field, v):
    t = field['type']
    if t in ('M', 'T', 'Y', 'G'):
        return '*'
    if v is None:
        return '-'
    if t == 'C':
        b = v.encode('cp866').rstrip(b' ')
        return b.hex() if b else '='
    if t == 'D':
        return v.replace('-', '')
    if t == 'L':
        return 'T' if v else 'F'
    return repr(float(v)) if t == 'B' else str(v)

def main():
    src = sys.argv[1]
    for table in sys.argv[2:]:
        name = os.path.splitext(os.path.basename(table))[0]
        path = next(os.path.join(root, f) for root, _, files in os.walk(src) for f in files if f == name + '.json')
        d = json.load(open(path))
        h = d['header']
        out = ['header %d %d %d %d %d %d %s' % (int(h['version'], 16), h['record_count'], h['header_length'],
               h['record_length'], h['flags_byte28'], h['file_size'], h['bytes_after_records'] or '=')]
        for f in d['fields']:
            out.append('field %s %s %d %d %d' % (f['name'], f['type'], f['length'], f['decimals'], f['offset']))
        for r in d['records']:
            out.append(' '.join(['record', str(r['recno']), '1' if r['deleted'] else '0'] +
                                [value(f, r[f['name']]) for f in d['fields']]))
        open(name + '.records', 'w').write('\n'.join(out) + '\n')

main()
