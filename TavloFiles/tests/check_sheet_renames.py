#!/usr/bin/python3
# Renamed sheets through a save, checked by other programs: a workbook written
# here by openpyxl holds a chart plotting Data, on Report a validation list
# from Lists and a conditional format against Thresholds, and a chart sheet
# Plot with a name local to it. xlsx_rename_sheets renames the three sheets and
# saves; openpyxl must then read the new names in the chart, the validation,
# the conditional format and the local name (still local to Plot), and
# LibreOffice, which turns a reference to a missing sheet into #REF!, must
# write them back with the new names too.
#   check_sheet_renames.py <xlsx_rename_sheets>
import html
import os
import re
import subprocess
import sys
import tempfile
import zipfile

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.formatting.rule import CellIsRule
from openpyxl.worksheet.datavalidation import DataValidation

tool = sys.argv[1]
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def make_fixture(path):
    wb = openpyxl.Workbook()
    data = wb.active
    data.title = "Data"
    data["A1"] = "Sales"
    for row in range(2, 14):
        data.cell(row=row, column=1, value=row * 10)
    lists = wb.create_sheet("Lists")
    for row, word in enumerate(["red", "green", "blue", "white", "black"], start=1):
        lists.cell(row=row, column=1, value=word)
    wb.create_sheet("Thresholds")["A1"] = 50
    report = wb.create_sheet("Report")
    report["A1"] = 60
    validation = DataValidation(type="list", formula1="Lists!$A$1:$A$5")
    validation.add("B1")
    report.add_data_validation(validation)
    report.conditional_formatting.add("A1:A10", CellIsRule(operator="greaterThan", formula=["Thresholds!$A$1"]))
    chart = BarChart()
    chart.add_data(Reference(data, min_col=1, min_row=2, max_row=13))
    report.add_chart(chart, "D2")
    plot = BarChart()
    plot.add_data(Reference(data, min_col=1, min_row=2, max_row=13))
    wb.create_chartsheet("Plot").add_chart(plot)
    wb.save(path)
    # openpyxl writes no names local to a chart sheet: the name goes in by hand.
    with zipfile.ZipFile(path) as z:
        items = [(item, z.read(item.filename)) for item in z.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for item, data in items:
            if item.filename == "xl/workbook.xml":
                names = b"<definedNames>" + PICKED + b"</definedNames>"
                if b"<definedNames/>" in data:
                    data = data.replace(b"<definedNames/>", names)
                else:
                    data = data.replace(b"</sheets>", b"</sheets>" + names)
            z.writestr(item, data)


PICKED = b'<definedName name="Picked" localSheetId="4">Lists!$A$1</definedName>'


def local_names(wb):
    return [(n.name, n.localSheetId, n.attr_text) for n in wb.defined_names.definedName]


def chart_formulas(path):
    with zipfile.ZipFile(path) as z:
        return " ".join(html.unescape(z.read(n).decode()) for n in z.namelist() if n.startswith("xl/charts/chart"))


with tempfile.TemporaryDirectory() as work:
    source = os.path.join(work, "refs.xlsx")
    target = os.path.join(work, "renamed.xlsx")
    make_fixture(source)
    run = subprocess.run([tool, source, target, "Data=Sales Data", "Lists=Choices", "Thresholds=Limits"],
                         capture_output=True, text=True)
    if run.returncode != 0:
        fail(f"rename: {run.stderr.strip()}")
    else:
        wb = openpyxl.load_workbook(target)
        report = wb["Report"]
        lists = [v.formula1 for v in report.data_validations.dataValidation]
        if lists != ["Choices!$A$1:$A$5"]:
            fail(f"openpyxl reads the validation list as {lists}")
        rules = [f for r in report.conditional_formatting for rule in r.rules for f in rule.formula]
        if rules != ["Limits!$A$1"]:
            fail(f"openpyxl reads the conditional format as {rules}")
        series = [s.val.numRef.f for sheet in (report, wb["Plot"]) for chart in sheet._charts for s in chart.series]
        if series != ["'Sales Data'!$A$2:$A$13"] * 2:
            fail(f"openpyxl reads the chart's series as {series}")
        if local_names(wb) != [("Picked", 4, "Choices!$A$1")] or wb.sheetnames[4] != "Plot":
            fail(f"openpyxl reads the names as {local_names(wb)} in {wb.sheetnames}")

        outdir = os.path.join(work, "lo")
        profile = "file://" + os.path.join(work, "profile")
        subprocess.run(["libreoffice", "--headless", f"-env:UserInstallation={profile}", "--convert-to", "xlsx",
                        "--outdir", outdir, target], capture_output=True, timeout=240)
        converted = os.path.join(outdir, "renamed.xlsx")
        if not os.path.exists(converted):
            fail("LibreOffice could not read the saved file")
        else:
            charts = chart_formulas(converted)
            if "Sales Data'!$A$2:$A$13" not in charts or "#REF!" in charts:
                fail("LibreOffice writes the chart's series as " + str(re.findall(r"<c:f>(.*?)</c:f>", charts)))
            wb = openpyxl.load_workbook(converted)
            report = wb["Report"]
            lists = [v.formula1 for v in report.data_validations.dataValidation]
            rules = [f for r in report.conditional_formatting for rule in r.rules for f in rule.formula]
            if not lists or "Choices" not in lists[0] or "#REF" in lists[0]:
                fail(f"LibreOffice writes the validation list as {lists}")
            if not rules or "Limits" not in rules[0] or "#REF" in rules[0]:
                fail(f"LibreOffice writes the conditional format as {rules}")
            if local_names(wb) != [("Picked", 4, "Choices!$A$1")]:
                fail(f"LibreOffice writes the names as {local_names(wb)}")

if failures:
    sys.exit(1)
print("renamed sheets checked with openpyxl and LibreOffice")
