#!/usr/bin/python3
"""The same pattern-file work in Python (olefile + bytes.find, Pillow), for a
side-by-side comparison with bench/pds_bench.cpp. Usage:

    pds_python_bench.py PATTERN_DIR CACHE_DIR

Prints one JSON object: files per second of process CPU time (all threads)
for each measurement, as the C++ benchmark measures it.
"""
import hashlib
import json
import os
import re
import shutil
import sys
import threading
import time
from io import BytesIO

import olefile
from PIL import Image

MACHINE_TYPES = [
    ("H1-1", "1系统-简易型"), ("H1-2", "1系统-基本型-起底板"), ("H1-3", "1系统-基本型"),
    ("H1-5", "1系统-简易型-起底板"), ("H2", "2系统-基本型-起底板"), ("H2-2", "2系统-基本型"),
    ("H2-5", "2系统-基本型-鞋面"), ("H2-6", "2系统-基本型-鞋面-起底板"), ("H3", "3系统-基本型"),
    ("H3-2", "3系统-基本型-起底板"), ("H3-5", "3系统-基本型-鞋面"),
    ("H3-6", "3系统-基本型-鞋面-起底板"), ("H4-1", "4系统-基本型-起底板"), ("H4", "4系统-基本型"),
]
LABELS = [
    ("路径", "路径"), ("机器类型", "机器类型"), ("宽度(英寸)", "宽度(英寸)"), ("针/寸", "针/寸"),
    ("纱嘴(左)", "纱嘴(左)"), ("纱嘴(右)", "纱嘴(右)"), ("机头总针数", "机头总针数"),
    ("机头总行数", "机头总行数"), ("花样总行数", "花样总行数"), ("花样宽度", "花样宽度"),
    ("宽度_备用", "宽度:"), ("编织效率", "编织效率"), ("编织时间(高速)", "(高速)"),
    ("编织时间(中速)", "(中速)"), ("编织时间(低速)", "(低速)"), ("编织时间(自动)", "(自动)"),
    ("纱嘴停放点", "纱嘴停放点"), ("速度", "速度:"), ("度目", "度目:"), ("罗拉", "罗拉:"),
    ("最大摇床计数", "最大摇床计数"), ("编译时间", "编译时间"), ("编译耗时", "编译耗时"),
]


def read_contents(path):
    ole = olefile.OleFileIO(path)
    try:
        return ole.openstream("Contents").read()
    finally:
        ole.close()


def search_string(data, text):
    needle = text.encode("utf-16-le")
    hits, pos = [], data.find(needle)
    while pos != -1:
        hits.append(pos)
        pos = data.find(needle, pos + 1)
    return hits


def read_value(data, start):
    end = start
    limit = min(len(data), start + 100)
    while end + 2 <= limit and data[end:end + 2] not in (b"\xff\xfe", b"\x00\x00"):
        end += 2
    try:
        v = data[start:end].decode("utf-16-le")
    except UnicodeDecodeError:
        return ""
    v = v.strip()
    if v[:1] in (":", "："):
        v = v[1:].strip()
    return "".join(c for c in v if ord(c) >= 0x20)


def machine_type(data):
    s = data.find("START".encode("utf-16-le"))
    if s != -1:
        e = min(len(data), s + 500)
        for i in range(s, e - 2, 2):
            if data[i:i + 2] != b"H\x00":
                continue
            j, limit = i, min(len(data), i + 20)
            while j + 2 <= limit and data[j:j + 2] not in (b"\xff\xfe", b"\x00\x00") \
                    and data[j:j + 4] != b"\r\x00\n\x00":
                j += 2
            try:
                t = data[i:j].decode("utf-16-le").strip()
            except UnicodeDecodeError:
                continue
            for ident, _ in MACHINE_TYPES:
                if t == ident:
                    return ident
    for ident, _ in MACHINE_TYPES:
        enc = ident.encode("utf-16-le")
        p = data.find(enc)
        if p == -1:
            continue
        a = p + len(enc)
        if a + 1 >= len(data) or data[a:a + 2] in (b"\xff\xfe", b"\x00\x00") \
                or data[a:a + 4] == b"\r\x00\n\x00":
            return ident
    return None


def machine_info(path):
    try:
        data = read_contents(path)
    except Exception:
        return {"type": None, "width": None, "needle": None}
    # The type comes from its own reader, which reads the stream again.
    info = {"type": machine_type(read_contents(path)), "width": None, "needle": None}
    m = data.find("MACHINE".encode("utf-16-le"))
    if m != -1:
        if m + 38 <= len(data):
            info["width"] = int.from_bytes(data[m + 34:m + 38], "little")
        if m + 42 <= len(data):
            info["needle"] = int.from_bytes(data[m + 38:m + 42], "little")
    return info


def parse_single_pds(path):
    if not os.path.exists(path):
        return None
    try:
        data = read_contents(path)
    except Exception:
        return None
    r = {"文件名": os.path.basename(path)}
    for key, label in LABELS:
        hits = search_string(data, label)
        if not hits:
            r[key] = None
        elif key in ("纱嘴(左)", "纱嘴(右)"):
            seen = []
            for h in hits:
                v = read_value(data, h + len(label) * 2)
                if v and v not in seen:
                    seen.append(v)
            r[key] = ",".join(seen) if seen else None
        else:
            r[key] = read_value(data, hits[0] + len(label) * 2) or None
    for key in ("编织时间(高速)", "编织时间(中速)", "编织时间(低速)", "编织时间(自动)"):
        v = r[key]
        if v and len(v) >= 6 and v.isdigit():
            r[key] = f"{v[0:2]}:{v[2:4]}:{v[4:6]}"
    if r["纱嘴停放点"] and r["纱嘴停放点"].strip() in (":", "："):
        r["纱嘴停放点"] = ""
    if not r["花样宽度"] and r["宽度_备用"]:
        r["花样宽度"] = r["宽度_备用"]
    del r["宽度_备用"]
    if not r["花样宽度"] and len(data) >= 46:
        w = int.from_bytes(data[42:44], "little")
        if 100 <= w <= 2000:
            r["花样宽度"] = str(w)
    m = data.find("MACHINE".encode("utf-16-le"))
    if m != -1:
        if not r["宽度(英寸)"] and m + 34 < len(data) and 10 <= data[m + 34] <= 120:
            r["宽度(英寸)"] = str(data[m + 34])
        if not r["针/寸"] and m + 38 < len(data) and 3 <= data[m + 38] <= 20:
            r["针/寸"] = str(data[m + 38])
    ident = machine_type(read_contents(path))
    if ident:
        r["机型标识"] = ident
        r["标准机型描述"] = dict(MACHINE_TYPES)[ident]
    text = r["机器类型"] or ""
    if not r["针/寸"]:
        mm = re.search(r"(\d+)针", text)
        if mm:
            r["针/寸"] = mm.group(1)
    if not r["宽度(英寸)"]:
        mm = re.search(r"(\d+)英寸", text)
        if mm:
            r["宽度(英寸)"] = mm.group(1)
    return r


def extract_pds_image(path):
    try:
        data = read_contents(path)
        at = data.find(b"BM")
        if at == -1:
            return None
        size = int.from_bytes(data[at + 2:at + 6], "little")
        if size <= 14 or size > len(data) - at:
            return None
        img = Image.open(BytesIO(data[at:at + size])).convert("RGB")
        if img.getcolors(32) is None:
            img = img.quantize(16, method=Image.Quantize.MEDIANCUT,
                               dither=Image.Dither.NONE).convert("RGB")
        return img
    except Exception:
        return None


def clean_thumb_cache(cache, limit=500 * 1024 * 1024):
    try:
        items, total = [], 0
        for name in os.listdir(cache):
            if name.lower().endswith(".png"):
                p = os.path.join(cache, name)
                st = os.stat(p)
                items.append((st.st_mtime, st.st_size, p))
                total += st.st_size
        if total <= limit:
            return
        for _, size, p in sorted(items):
            if total <= limit:
                break
            try:
                os.remove(p)
                total -= size
            except OSError:
                pass
    except Exception:
        pass


def get_cached_thumbnail(path, cache, size=(64, 64)):
    os.makedirs(cache, exist_ok=True)
    ap = os.path.abspath(path)
    try:
        st = os.stat(path)
        key_text = f"{ap}_{st.st_mtime}_{st.st_size}"
    except OSError:
        key_text = ap
    key = hashlib.md5(key_text.encode("utf-8")).hexdigest()
    file = os.path.join(cache, f"{key}_{size[0]}x{size[1]}.png")
    if os.path.exists(file):
        try:
            img = Image.open(file)
            img.load()
            return img, True
        except Exception:
            pass
    img = extract_pds_image(path)
    if img is None:
        return None, False
    thumb = img.copy()
    thumb.thumbnail(size, Image.Resampling.BICUBIC)
    tmp = file + ".tmp"
    thumb.save(tmp, "PNG")
    os.replace(tmp, file)
    threading.Thread(target=clean_thumb_cache, args=(cache,), daemon=True).start()
    return thumb, False


def find_pds_files(folder):
    out = []
    for root, _, files in os.walk(folder):
        if ".pds_backup" in root:
            continue
        out.extend(os.path.join(root, f) for f in files if f.lower().endswith(".pds"))
    return out


def rate(fn, files, rounds):
    best = None
    for _ in range(rounds):
        t = time.process_time()
        fn(files)
        dt = time.process_time() - t
        best = dt if best is None else min(best, dt)
    return len(files) / best


def main():
    folder, cache = sys.argv[1], sys.argv[2]
    files = find_pds_files(folder)
    for f in files:  # warm the file cache
        read_contents(f)

    def load(fs):
        for f in find_pds_files(folder):
            machine_info(f)
            get_cached_thumbnail(f, cache)

    def cold(fs):
        shutil.rmtree(cache, ignore_errors=True)
        load(fs)

    out = {
        "files": len(files),
        "parse_single_pds": rate(lambda fs: [parse_single_pds(f) for f in fs], files, 3),
        "get_pds_machine_info": rate(lambda fs: [machine_info(f) for f in fs], files, 3),
        "folder_load_cold_cache": rate(cold, files, 2),
    }
    out["folder_load_warm_cache"] = rate(load, files, 3)
    print(json.dumps(out))


if __name__ == "__main__":
    main()
