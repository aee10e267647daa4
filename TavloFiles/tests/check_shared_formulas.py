#!/usr/bin/python3
# Shared formulas through a save, checked by another reader: a package with
# filled-down groups (written here, as spreadsheet programs write them) is
# opened by xlsx_roundtrip, one cell typed and saved; openpyxl then reads the
# original and the saved file, and every cell but the typed one must hold the
# same formula text (openpyxl moves a shared master's text to each follower
# itself) and the same value. The saved part must still use shared formulas,
# and a group whose master cell was typed over is written with plain texts.
# Then rows and columns are inserted and deleted (xlsx_shift_lines): openpyxl
# must read every formula text the model shows, the groups must still be
# written as shared formulas, and after an insertion above or left of
# everything each text must be the original's with its references moved.
#   check_shared_formulas.py <xlsx_roundtrip> <xlsx_shift_lines>
import os
import re
import subprocess
import sys
import tempfile
import zipfile

import openpyxl
from openpyxl.utils import column_index_from_string, get_column_letter

tool = sys.argv[1]
shift_tool = sys.argv[2]
failures = []

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
LAST = 12


def cell(ref, formula=None, value=None, shared=None):
    f = ""
    if shared is not None:
        si, master_ref = shared
        attrs = ' t="shared" si="%d"' % si + (' ref="%s"' % master_ref if master_ref else "")
        f = "<f%s>%s</f>" % (attrs, formula) if formula else "<f%s/>" % attrs
    elif formula:
        f = "<f>%s</f>" % formula
    v = "<v>%s</v>" % value if value is not None else ""
    return '<c r="%s">%s%s</c>' % (ref, f, v)


def package(path):
    rows = []
    for r in range(1, LAST + 1):
        cells = [cell("A%d" % r, value=r * 3)]
        if r >= 2:
            # Group 0 covers B2:C12 (two columns), group 1 D2:D12, group 2 E4:E12.
            master = r == 2
            cells.append(cell("B%d" % r, "A2*2+$A$1" if master else None, None, (0, "B2:C12" if master else None)))
            cells.append(cell("C%d" % r, None, None, (0, None)))
            cells.append(cell("D%d" % r, "SUM($A$2:A2)" if master else None, None, (1, "D2:D12" if master else None)))
        if r >= 4:
            master = r == 4
            cells.append(cell("E%d" % r, "IF(A4&gt;12,B4,C$1)&amp;\"x\"" if master else None, None,
                              (2, "E4:E12" if master else None)))
        rows.append('<row r="%d">%s</row>' % (r, "".join(cells)))
    sheet = '<?xml version="1.0"?><worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (MAIN, "".join(rows))
    types = ('<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/xl/workbook.xml" '
             'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
             '<Override PartName="/xl/worksheets/sheet1.xml" '
             'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>')

    def rels(kind, target):
        return ('<?xml version="1.0"?><Relationships '
                'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                '<Relationship Id="rId1" Type="%s/%s" Target="%s"/></Relationships>' % (REL, kind, target))

    workbook = ('<?xml version="1.0"?><workbook xmlns="%s" xmlns:r="%s"><sheets>'
                '<sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>' % (MAIN, REL))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", rels("officeDocument", "xl/workbook.xml"))
        z.writestr("xl/workbook.xml", workbook)
        z.writestr("xl/_rels/workbook.xml.rels", rels("worksheet", "worksheets/sheet1.xml"))
        z.writestr("xl/worksheets/sheet1.xml", sheet)


# A saved part's shared masters: where each stands.
MASTER = re.compile(r'<c r="([A-Z]+[0-9]+)"[^>]*><f t="shared" ref="[^"]+" si="[0-9]+">')


def worksheet_part(path):
    with zipfile.ZipFile(path) as z:
        return z.read("xl/worksheets/sheet1.xml").decode()


def shared_masters(part):
    return sorted(MASTER.findall(part))


def formulas(path):
    ws = openpyxl.load_workbook(path)["Data"]
    return {c.coordinate: c.value for row in ws.iter_rows() for c in row if c.value is not None}


def fail(message):
    failures.append(message)
    print("FAIL:", message)


with tempfile.TemporaryDirectory() as work:
    original = os.path.join(work, "shared.xlsx")
    package(original)
    before = formulas(original)
    # Sanity: openpyxl moves the masters' texts the way this file means them.
    if before.get("C5") != "=B5*2+$A$1" or before.get("E6") != '=IF(A6>12,B6,C$1)&"x"':
        fail("openpyxl reads the original differently: %r %r" % (before.get("C5"), before.get("E6")))
    # A follower typed over (the group goes on around it), then a master typed over.
    for typed, text in (("B7", "99"), ("D2", "5")):
        saved = os.path.join(work, "saved-%s.xlsx" % typed)
        run = subprocess.run([tool, original, saved, "Data", typed, text], capture_output=True, text=True)
        if run.returncode != 0:
            fail("%s: xlsx_roundtrip failed: %s" % (typed, run.stderr.strip()))
            continue
        after = formulas(saved)
        for ref in sorted(set(before) | set(after)):
            if ref == typed:
                if str(after.get(ref)) != text:
                    fail("%s: the typed cell holds %r" % (typed, after.get(ref)))
            elif before.get(ref) != after.get(ref):
                fail("%s: %s was %r, reads %r" % (typed, ref, before.get(ref), after.get(ref)))
        part = worksheet_part(saved)
        masters = shared_masters(part)
        followers = len(re.findall(r'<f t="shared" si="[0-9]+"/>', part))
        expected = {"B7": ["B2", "D2", "E4"], "D2": ["B2", "E4"]}[typed]
        if masters != expected:
            fail("%s: shared masters written at %r, expected %r" % (typed, masters, expected))
        if followers < 20:
            fail("%s: only %d followers written as shared" % (typed, followers))

REFERENCE = re.compile(r"(\$?)([A-Z]{1,3})(\$?)([0-9]+)")


def moved(text, rows, columns):
    # Every reference of these formulas lies below and right of the insertion.
    return REFERENCE.sub(lambda m: m.group(1) + get_column_letter(column_index_from_string(m.group(2)) + columns) +
                         m.group(3) + str(int(m.group(4)) + rows), text)


with tempfile.TemporaryDirectory() as work:
    original = os.path.join(work, "shared.xlsx")
    package(original)
    before = formulas(original)
    # (edit, rows and columns every reference moves by or None, masters expected)
    cases = [
        (("insert", "rows", "0", "1"), (1, 0), ["B3", "D3", "E5"]),
        (("insert", "columns", "0", "1"), (0, 1), ["C2", "E2", "F4"]),
        (("insert", "rows", "5", "2"), None, ["B2", "D2", "E4"]),
        # Deletes E4, the third group's master: the group goes on from E5.
        (("delete", "rows", "2", "2"), None, ["B2", "D2", "E3"]),
    ]
    for edit, move, masters in cases:
        name = " ".join(edit)
        saved = os.path.join(work, "shifted.xlsx")
        run = subprocess.run([shift_tool, original, saved, "Data"] + list(edit), capture_output=True, text=True)
        if run.returncode != 0:
            fail("%s: xlsx_shift_lines failed: %s" % (name, run.stderr.strip()))
            continue
        model = dict(line.split("\t", 1) for line in run.stdout.splitlines())
        after = {ref: value for ref, value in formulas(saved).items() if str(value).startswith("=")}
        if after != model:
            for ref in sorted(set(after) | set(model)):
                if after.get(ref) != model.get(ref):
                    fail("%s: %s reads %r, the model shows %r" % (name, ref, after.get(ref), model.get(ref)))
        if move:
            rows, columns = move
            expected = {}
            for ref, text in before.items():
                if str(text).startswith("="):
                    expected[moved(ref, rows, columns)] = moved(text, rows, columns)
            if after != expected:
                fail("%s: the texts are not the originals moved: %r" % (name, sorted(set(after.items()) ^
                                                                                      set(expected.items()))))
        written = shared_masters(worksheet_part(saved))
        if written != masters:
            fail("%s: shared masters written at %r, expected %r" % (name, written, masters))

print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
