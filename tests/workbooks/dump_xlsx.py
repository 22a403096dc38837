"""Reads a workbook with openpyxl and prints what the tests check, as JSON.

Usage: dump_xlsx.py FILE.xlsx

Output: {"active": name, "sheets": [name...], "parts": {zip part: sha256},
"part_order": [...], "calc_full_on_load": bool, "by_sheet": {name: {...}}}
with per sheet: cells (value, type, number format, font, fill, alignment,
border), merged ranges, frozen pane, column widths, row heights, print setup.
"""
import datetime
import hashlib
import json
import sys
import zipfile

import openpyxl


def colour(c):
    if c is None or c.type != "rgb" or not isinstance(c.rgb, str):
        return None
    return c.rgb[-6:].upper()


def cell_info(cell):
    v = cell.value
    if isinstance(v, datetime.time):
        kind, v = "time", v.strftime("%H:%M:%S")
    elif isinstance(v, datetime.datetime):
        kind, v = "datetime", v.isoformat()
    elif isinstance(v, bool):
        kind = "bool"
    elif isinstance(v, (int, float)):
        kind = "number"
    elif isinstance(v, str) and v.startswith("="):
        kind = "formula"
    elif isinstance(v, str):
        kind = "text"
    else:
        kind = "empty"
    f = cell.font
    fill = cell.fill
    a = cell.alignment
    b = cell.border
    return {
        "value": v,
        "type": kind,
        "format": cell.number_format,
        "bold": bool(f.b),
        "italic": bool(f.i),
        "size": f.sz,
        "colour": colour(f.color),
        "fill": colour(fill.fgColor) if fill.fill_type == "solid" else None,
        "h": a.horizontal,
        "v": a.vertical,
        "wrap": bool(a.wrap_text),
        "border": [
            side.style
            for side in (b.left, b.right, b.top, b.bottom)
        ],
        "border_colour": colour(b.left.color) if b.left is not None else None,
        "style_id": cell.style_id if hasattr(cell, "style_id") else None,
    }


def sheet_info(ws):
    cells = {}
    for row in ws.iter_rows():
        for cell in row:
            if cell.value is not None or cell.has_style:
                cells[cell.coordinate] = cell_info(cell)
    ps = ws.page_setup
    return {
        "cells": cells,
        "merged": sorted(str(r) for r in ws.merged_cells.ranges),
        "freeze": ws.freeze_panes,
        "widths": {k: d.width for k, d in ws.column_dimensions.items() if d.width},
        "heights": {str(k): d.height for k, d in ws.row_dimensions.items() if d.height},
        "print": {
            "paper": ps.paperSize,
            "orientation": ps.orientation,
            "fit": bool(ws.sheet_properties.pageSetUpPr and ws.sheet_properties.pageSetUpPr.fitToPage),
            "fit_width": ps.fitToWidth,
            "fit_height": ps.fitToHeight,
            "area": ws.print_area,
        },
    }


def main():
    path = sys.argv[1]
    with zipfile.ZipFile(path) as z:
        parts = {n: hashlib.sha256(z.read(n)).hexdigest() for n in z.namelist()}
        order = z.namelist()
        wbxml = z.read("xl/workbook.xml").decode("utf-8")
    wb = openpyxl.load_workbook(path)
    out = {
        "active": wb.active.title,
        "sheets": wb.sheetnames,
        "parts": parts,
        "part_order": order,
        "calc_full_on_load": 'fullCalcOnLoad="1"' in wbxml or "fullCalcOnLoad=\"true\"" in wbxml,
        "by_sheet": {ws.title: sheet_info(ws) for ws in wb.worksheets},
    }
    json.dump(out, sys.stdout, ensure_ascii=False, default=str)


if __name__ == "__main__":
    main()
