"""Compares every workbook under two folders cell for cell, read with openpyxl.

Usage: compare_workbooks.py FOLDER_A FOLDER_B

The same pattern folder must give the same workbooks on every system: the
same files, sheets and cell values. The time a workbook was written (date and
time cells, the "生成时间" line) is left out. Exit 0 when equal, 1 with the
first differences otherwise.
"""
import datetime
import os
import sys

import openpyxl


def workbooks(root):
    out = {}
    for folder, _, names in os.walk(root):
        for name in names:
            if name.endswith(".xlsx"):
                path = os.path.join(folder, name)
                out[os.path.relpath(path, root).replace(os.sep, "/")] = path
    return out


def cells(path):
    wb = openpyxl.load_workbook(path)
    out = {}
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                v = c.value
                if v is None or isinstance(v, (datetime.datetime, datetime.date, datetime.time)):
                    continue
                if isinstance(v, str) and v.startswith("生成时间"):
                    continue
                out[(ws.title, c.coordinate)] = v
    return out


def main():
    a, b = workbooks(sys.argv[1]), workbooks(sys.argv[2])
    problems = []
    if sorted(a) != sorted(b):
        problems.append("different workbooks: %s vs %s" % (sorted(a), sorted(b)))
    for rel in sorted(set(a) & set(b)):
        ca, cb = cells(a[rel]), cells(b[rel])
        for key in sorted(set(ca) | set(cb)):
            if ca.get(key) != cb.get(key):
                problems.append("%s %s!%s: %r vs %r" % (rel, key[0], key[1], ca.get(key), cb.get(key)))
    if not a:
        problems.append("no workbook under %s" % sys.argv[1])
    for p in problems[:20]:
        print(p)
    print("%d workbooks compared, %d differences" % (len(set(a) & set(b)), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
