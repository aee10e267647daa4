#!/usr/bin/python3
# Checks saved round trips with programs other than ours: each fixture is
# opened by xlsx_roundtrip, one cell changed and saved; then openpyxl reads the
# saved file and everything but that cell must be as in the original (values,
# formula texts, number formats, merges, column widths, row heights, frozen
# panes, groups of rows and columns, defined names, sheet states); every entry
# that was not regenerated must be byte-identical (zipfile); and LibreOffice
# must convert the saved file to CSV, showing the new value and every other
# value as before.
#   check_roundtrip.py <xlsx_roundtrip> <fixtures folder>
import csv
import os
import subprocess
import sys
import tempfile
import zipfile

import openpyxl

tool, folder = sys.argv[1], sys.argv[2]
fixtures = ["roundtrip-openpyxl.xlsx", "roundtrip-libreoffice.xlsx", "roundtrip-gnumeric.xlsx"]
CHANGED = ("Prices", "C4")
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def sheet_facts(ws):
    cells = {}
    for row in ws.iter_rows():
        for cell in row:
            if cell.value is not None or cell.has_style:
                cells[cell.coordinate] = (cell.value, cell.number_format)
    widths = {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth}
    heights = {k: d.height for k, d in ws.row_dimensions.items() if d.customHeight}
    merges = sorted(str(r) for r in ws.merged_cells.ranges)
    groups = ({k: d.outline_level for k, d in ws.row_dimensions.items() if d.outline_level},
              {(d.min, d.max): d.outline_level for d in ws.column_dimensions.values() if d.outline_level})
    return cells, widths, heights, merges, ws.freeze_panes, ws.sheet_state, groups


def names(wb):
    return sorted((d.name, d.attr_text, str(d.localSheetId)) for d in wb.defined_names.definedName)


with tempfile.TemporaryDirectory() as work:
    saved = []
    for name in fixtures:
        source = os.path.join(folder, name)
        target = os.path.join(work, name)
        run = subprocess.run([tool, source, target, CHANGED[0], CHANGED[1], "40"], capture_output=True, text=True)
        if run.returncode != 0:
            fail(f"{name}: {run.stderr.strip()}")
            continue
        saved.append((source, target))
        copied = [line for line in run.stdout.splitlines() if line]

        with zipfile.ZipFile(source) as a, zipfile.ZipFile(target) as b:
            for entry in copied:
                x, y = a.getinfo(entry), b.getinfo(entry)
                if (a.read(entry) != b.read(entry) or x.CRC != y.CRC or x.compress_type != y.compress_type
                        or x.compress_size != y.compress_size):
                    fail(f"{name}: {entry} is not byte-identical")
            regenerated = set(a.namelist()) - set(copied)
            if any(entry.startswith("xl/worksheets/") and entry.endswith("sheet2.xml") for entry in regenerated):
                fail(f"{name}: the untouched sheet was rewritten")

        before, after = openpyxl.load_workbook(source), openpyxl.load_workbook(target)
        if before.sheetnames != after.sheetnames:
            fail(f"{name}: sheet names {after.sheetnames}")
        if names(before) != names(after):
            fail(f"{name}: defined names {names(after)}")
        for title in before.sheetnames:
            old, new = sheet_facts(before[title]), sheet_facts(after[title])
            old_cells, new_cells = dict(old[0]), dict(new[0])
            if title == CHANGED[0]:
                value = new_cells.pop(CHANGED[1], (None,))[0]
                if value != 40:
                    fail(f"{name}: {CHANGED[1]} reads {value!r}")
                old_cells.pop(CHANGED[1], None)
            if old_cells != new_cells:
                diff = {k: (old_cells.get(k), new_cells.get(k)) for k in set(old_cells) | set(new_cells)
                        if old_cells.get(k) != new_cells.get(k)}
                fail(f"{name}/{title}: cells differ {diff}")
            for label, x, y in zip(["widths", "heights", "merges", "frozen panes", "state", "groups"], old[1:], new[1:]):
                if x != y:
                    fail(f"{name}/{title}: {label} {x!r} became {y!r}")

    # LibreOffice reads every saved file (one start for all of them).
    outdir = os.path.join(work, "csv")
    profile = "file://" + os.path.join(work, "profile")
    subprocess.run(["libreoffice", "--headless", f"-env:UserInstallation={profile}", "--convert-to", "csv",
                    "--outdir", outdir] + [t for _, t in saved],
                   capture_output=True, timeout=240)
    for source, target in saved:
        name = os.path.basename(target)
        path = os.path.join(outdir, name[:-5] + ".csv")
        if not os.path.exists(path):
            fail(f"{name}: LibreOffice could not read the saved file")
            continue
        with open(path, newline="") as f:
            rows = list(csv.reader(f))
        if rows[3][2] != "40" or rows[3][3] != "200":
            fail(f"{name}: LibreOffice reads row 4 as {rows[3]}")
        rows[3][2:4] = ["4", "20"]
        expected = [["Item", "Price", "Count", "Total", "", "merged"]] + [
            [f"item {i}", f"{i * 1.25:g}", str(i), f"{i * i * 1.25:g}", "", ""] for i in range(2, 8)]
        if rows != expected:
            fail(f"{name}: LibreOffice reads {rows}")

if failures:
    sys.exit(1)
print("round trips of", len(fixtures), "packages checked")
