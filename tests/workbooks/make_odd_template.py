"""Writes a template unlike ours, to show that filling keeps what it does not own.

Usage: make_odd_template.py OUT.xlsx

- two sheets, the second one ("上机") active, the first with its own text,
  merge and formula;
- stale values inside the cleared areas A7:J18 and A31:J48 (one a formula),
  values just outside them (A19, K7, A49) and a formula in B49;
- I31 with a date-and-time format (kept), I32 with a general format;
- a calculation chain, as Excel leaves one.
"""
import sys
import zipfile

import openpyxl
from openpyxl.styles import Font

out = sys.argv[1]
wb = openpyxl.Workbook()
first = wb.active
first.title = "说明"
first["A1"] = "不要改动这一页"
first["B2"] = "=1+1"
first.merge_cells("A5:C6")
first.column_dimensions["A"].width = 33

ws = wb.create_sheet("上机")
ws["A1"] = "旧标题"
ws["A1"].font = Font(bold=True, size=20)
ws.merge_cells("A1:J1")
for ref in ("A7", "E12", "J18", "A31", "J48", "I7"):
    ws[ref] = "旧值"
ws["C40"] = "=1+2"
ws["C45"] = 5
for ref in ("A19", "K7", "A49", "A30"):
    ws[ref] = "保留" + ref
ws["B49"] = "=SUM(B31:B48)"
ws["I31"].number_format = "yyyy-mm-dd hh:mm"
ws["I31"].font = Font(italic=True)
ws["I32"].number_format = "General"
ws["I32"].font = Font(bold=True)
ws.column_dimensions["A"].width = 27
ws.page_setup.orientation = "landscape"
ws.page_setup.paperSize = 9
ws.print_area = "A1:J55"
wb.active = 1
tmp = out + ".base"
wb.save(tmp)

# Add a calculation chain the way Excel lists its formula cells.
with zipfile.ZipFile(tmp) as src, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as dst:
    for item in src.infolist():
        data = src.read(item.filename)
        if item.filename == "[Content_Types].xml":
            data = data.replace(
                b"</Types>",
                b'<Override PartName="/xl/calcChain.xml" ContentType="application/'
                b'vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>',
            )
        if item.filename == "xl/_rels/workbook.xml.rels":
            data = data.replace(
                b"</Relationships>",
                b'<Relationship Id="rIdChain" Type="http://schemas.openxmlformats.org/'
                b'officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/>'
                b"</Relationships>",
            )
        dst.writestr(item, data)
    dst.writestr(
        "xl/calcChain.xml",
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
        '<c r="C40" i="2"/><c r="B49"/><c r="B2" i="1"/></calcChain>',
    )
