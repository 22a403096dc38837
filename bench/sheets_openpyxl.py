"""The same machine-sheet fills done with openpyxl, for the speed comparison.

Usage: sheets_openpyxl.py ROOT TEMPLATE {template|new}

ROOT holds the 50 style folders written by `sheet_bench --make-folders ROOT`
and their records in ROOT/records.json (read once, not timed apart: the
whole process is what is compared). Writes one sheet per folder into
ROOT/{folder}/, as the program does, into the template or from nothing.
"""
import datetime
import json
import os
import re
import sys

import openpyxl
import openpyxl.cell.cell

STAGES = [
    ("乌眼四平", "1"), ("废纱四平", "1"), ("拆线", "16"), ("主纱起底", "2"), ("起底空转", "3"),
    ("罗纹编织", "4"), ("过渡行", "5"), ("大身", "6"), ("套口放松", "8"), ("夹边插行", "9"),
    ("自动插行", "9"), ("领子", "12"), ("落布", "13"), ("圆领", "14"), ("落布2", "15"),
    ("棉纱", "11"), ("附件", "17"), ("提花吊目", "20"), ("带入带出", "21"), ("打结", "22"),
    ("翻针", "23"), ("局部提花", "26"), ("单面接提花处理", "27"), ("自动跟随", "28"), ("编针", "29"),
    ("底橡筋", "17"), ("封口起底", "18"), ("接片", "12"), ("四空", "12"), ("跟纱嘴", "0"),
    ("起头放跟", "0"), ("夹边(200色)", "0"), ("纱嘴移动", "25"), ("压针", "0"), ("罗纹起头", "0"),
]
COLUMNS = ["文件名", "片数", "纱嘴(左)", "纱嘴(右)", "机头总行数", "花样总行数", "花样宽度", "编织效率",
           "编织时间(中速)", "编译时间"]
RULES = [("QY", 1), ("QZ", 1), ("X", 2), ("H", 1), ("L", 1)]


def split(v):
    return [p.strip() for p in (v or "").replace(";", ",").split(",") if p.strip()]


def pieces(name):
    # A short stand-in for the recogniser: delimited code, else 1.
    stem = re.sub(r"(?i)\.pds$", "", name).upper()
    for seg in re.split(r"[-_ ]", stem)[1:]:
        for code, n in RULES:
            if seg.startswith(code):
                return n
    return 1


def as_time(v):
    m = re.fullmatch(r"(\d+):(\d+):(\d+)", v or "")
    if m and int(m[1]) < 24 and int(m[2]) < 60 and int(m[3]) < 60:
        return datetime.time(int(m[1]), int(m[2]), int(m[3]))
    return v


def machine_text(r):
    parts = [r.get("标准机型描述") or r.get("机器类型") or ""]
    if r.get("针/寸"):
        parts.append(r["针/寸"] + "针")
    if r.get("宽度(英寸)"):
        parts.append(r["宽度(英寸)"] + "寸")
    return "-".join(parts)


def cells(folder, records):
    used = set()
    for r in records:
        for k in ("度目", "速度", "罗拉"):
            used.update(split(r.get(k)))
    out = [("A1", "Wefton上机表"), ("I2", "微信"), ("J2", "kf"), ("B3", folder),
           ("B4", machine_text(records[0]))]
    shown = []
    for name, v in STAGES:
        if v != "0" and v in used and v not in shown and len(shown) < 31:
            row = 7 + len(shown)
            shown.append(v)
            out += [(f"A{row}", name), (f"B{row}", v), (f"C{row}", v), (f"D{row}", v)]
    carriers = []
    for r in records:
        for c in split(r.get("纱嘴(左)")) + split(r.get("纱嘴(右)")):
            if c not in carriers:
                carriers.append(c)
    carriers.sort(key=lambda c: int(c) if c.isdigit() else 0)
    for n, c in enumerate(carriers[:12]):
        out.append((f"I{7 + n}", c))
        if c in ("1", "8"):
            out.append((f"J{7 + n}", "机头纱"))
    return out


def rows(records, start):
    out = []
    for k, r in enumerate(records[:12]):
        row = start + k
        name = r["文件名"]
        out.append((f"A{row}", re.sub(r"(?i)\.pds$", "", name)))
        out.append((f"B{row}", pieces(name)))
        for col, key in zip("CDEFGHIJ", COLUMNS[2:]):
            v = r.get(key)
            if v is not None:
                out.append((f"{col}{row}", as_time(v) if key == "编织时间(中速)" else v))
    return out


def fill_template(template, folder, records, path):
    wb = openpyxl.load_workbook(template)
    ws = wb.active
    for rng in ("A7:J18", "A31:J48"):
        for line in ws[rng]:
            for c in line:
                if not isinstance(c, openpyxl.cell.cell.MergedCell):
                    c.value = None
    for ref, v in cells(folder, records) + rows(records, 31):
        if isinstance(ws[ref], openpyxl.cell.cell.MergedCell):
            continue
        ws[ref] = v
        if isinstance(v, datetime.time) and not ws[ref].is_date:
            ws[ref].number_format = "h:mm:ss"
    wb.save(path)


def build_new(folder, records, path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Wefton上机表"
    ws.merge_cells("A1:J1")
    for ref, v in [("A3", "款号"), ("A4", "机器类型"), ("B6", "度目"), ("C6", "速度"), ("D6", "罗拉"),
                   ("I6", "纱嘴"), ("J6", "纱线颜色"), ("A51", "大货前检查质量，本工作室不承担任何经济损失。"),
                   ("A55", "总时间")]:
        ws[ref] = v
    for i, h in enumerate(COLUMNS):
        ws.cell(row=38, column=i + 1, value=h)
    for ref, v in cells(folder, records) + rows(records, 39):
        ws[ref] = v
        if isinstance(v, datetime.time):
            ws[ref].number_format = "h:mm:ss"
    wb.save(path)


def main():
    root, template, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(os.path.join(root, "records.json"), encoding="utf-8") as f:
        all_records = json.load(f)
    for folder, records in all_records.items():
        path = os.path.join(root, folder, folder + "恒强上机表.py.xlsx")
        if mode == "template":
            fill_template(template, folder, records, path)
        else:
            build_new(folder, records, path)


if __name__ == "__main__":
    main()
