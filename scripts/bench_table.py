#!/usr/bin/python3
# Prints scripts/bench's table from the benchmarks' output in a log folder:
# the figure lines each benchmark prints (one JSON object with "workload" per
# line) and the JSON files of Google Benchmark cases.
#   bench_table.py <log folder> <name>...
import json
import os
import sys


def figure_lines(path):
    rows = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if not line.startswith("{"):
                continue
            try:
                row = json.loads(line)
            except ValueError:
                continue
            if isinstance(row, dict) and "workload" in row:
                rows.append(row)
    return rows


def readable_time(value, unit):
    """A time in the largest unit that keeps it at 1 or more: 4,476,098 ns is 4.48 ms."""
    units = ["ns", "us", "ms", "s"]
    index = units.index(unit) if unit in units else len(units) - 1
    while value >= 1000 and index < len(units) - 1:
        value, index = value / 1000, index + 1
    return value, units[index]


def google_benchmark_rows(path):
    with open(path, encoding="utf-8") as f:
        report = json.load(f)
    rows = []
    for case in report.get("benchmarks", []):
        if case.get("error_occurred"):
            continue
        value, unit = readable_time(case["real_time"], case["time_unit"])
        rows.append({"workload": case["name"], "value": value, "unit": unit})
    return rows


def number(value):
    if value is None:
        return "-"
    magnitude = abs(value)
    if magnitude >= 100:
        return f"{value:,.0f}"
    if magnitude >= 10:
        return f"{value:.1f}"
    if magnitude >= 1:
        return f"{value:.2f}"
    return f"{value:.3g}"


def main():
    folder, names = sys.argv[1], sys.argv[2:]
    table = [("workload", "Tavlo", "goal", "floor ratio", "met")]
    sections = []
    met = missed = 0
    failed = []
    for name in names:
        text = os.path.join(folder, name + ".txt")
        if not os.path.exists(text):
            continue
        rows = figure_lines(text)
        gbench = os.path.join(folder, name + ".json")
        if os.path.exists(gbench):
            rows += google_benchmark_rows(gbench)
        with open(text, encoding="utf-8", errors="replace") as f:
            if f.read().rstrip().endswith("FAILED"):
                failed.append(name)
        sections.append(len(table))
        table.append((f"[{name}]" + ("  FAILED" if name in failed else ""), "", "", "", ""))
        for row in rows:
            verdict = ""
            if "met" in row:
                verdict = "yes" if row["met"] else "NO"
                met += row["met"] is True
                missed += row["met"] is False
            ratio = row.get("floor_ratio")
            table.append(("  " + row["workload"], f"{number(row.get('value'))} {row.get('unit', '')}".rstrip(),
                          row.get("goal", ""), "" if ratio is None else number(ratio) + " x", verdict))

    widths = [min(max(len(r[i]) for r in table), limit) for i, limit in enumerate((84, 16, 48, 11, 3))]
    for index, row in enumerate(table):
        if index in sections:
            print(row[0])
            continue
        cells = [row[0].ljust(widths[0]), row[1].rjust(widths[1]), row[2].ljust(widths[2]),
                 row[3].rjust(widths[3]), row[4]]
        print("  ".join(cells).rstrip())
        if index == 0:
            print("-" * (sum(widths) + 2 * 4))
    print()
    print(f"goals met: {met}, missed: {missed}" + (f"; benchmarks that failed: {', '.join(failed)}" if failed else ""))


main()
