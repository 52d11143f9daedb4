#!/usr/bin/python3
"""Checks of the bench's own scripts: the --all table (bounds, n/a, failed
sets) and the sample-chart patch reader (PNG filters, the colour check, the
dot coverage)."""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def run(script, *args):
    return subprocess.run([sys.executable, os.path.join(HERE, script), *args], capture_output=True, text=True)


def log(figures, keys=None, limit=400):
    lines = ["== Compiling X", "   ink limit %d (from the data), media GENERIC" % limit, "(b) plug-in ... | lcms2 0.3 0.6"]
    lines += ["key %s %s" % kv for kv in (keys or {}).items()]
    lines.append("== Figures (lcms2, xicclu)")
    lines += ["figure %s %s %s" % (k, a, b) for k, (a, b) in figures.items()]
    return "\n".join(lines) + "\n"


GOOD = {"pipeline_mean": (0.29, 0.25), "pipeline_p95": (0.62, 0.56), "fold_cost_vs_job_default": (0.20, 0.25),
        "neutral_k_percent": (60, 64), "grey_chroma_mean": (0.1, 0.1), "grey_chroma_max": (0.2, 0.3),
        "black_gap": (-0.3, 0.1), "lab0_black_gap": (0.3, 0.2), "judge_black_lightness": (9.3, 9.3),
        "judge_black_chroma": (0.98, 1.0), "judge_black_neutral": (1, 1), "judge_node_swaps": (0, 0),
        "judge_dark_node_swaps": (0, 0), "primary_hue_worst_saturation": (5.0, 4.0),
        "primary_chroma_least_saturation": (90, 95), "primary_hue_worst_photo": (1.0, 1.2),
        "primary_chroma_least_photo": (99, 98), "in_gamut_mean_accurate": (0.5, 0.3), "in_gamut_mean_default": (2.0, 2.1)}
KEYS = {"BlackGenerationFoldCostDE2000": "0.120", "NeutralAxisWithBlackPercent": "75.0", "RGB0LightnessGap": "0.100",
        "Lab0LightnessGap": "0.200", "NodeInkSwaps": "0", "DarkNodeInkSwaps": "0", "GMA_2PrimaryHueErrorMaxDeg": "0.0",
        "GMA_2PrimaryChromaMinPct": "100.0", "GMA_3PrimaryHueErrorMaxDeg": "0.5", "GMA_3PrimaryChromaMinPct": "99.8",
        "GMA_1InGamutMeanDE2000": "0.049", "GMA_0InGamutMeanDE2000": "5.130"}


class Table(unittest.TestCase):
    def table(self, logs):
        with tempfile.TemporaryDirectory() as d:
            paths = []
            for name, text in logs:
                paths.append(os.path.join(d, name + ".log"))
                with open(paths[-1], "wb") as f:
                    f.write(text.encode("latin-1"))
            r = run("table.py", *paths)
            self.assertEqual(r.returncode, 0, r.stderr)
            return r.stdout, d

    def row(self, out, table, name):
        part = re.split(r"^Table \d\.", out, flags=re.M)[table]
        rows = [l for l in part.splitlines() if l.startswith(name + " ")]
        self.assertEqual(len(rows), 1, out)
        return [c.split() for c in rows[0].split("|")]

    def test_bounds_on_the_edge_are_met_and_keys_shown(self):
        out, _ = self.table([("GOOD", log(GOOD, KEYS))])
        t1, t2, t3 = (self.row(out, t, "GOOD") for t in (1, 2, 3))
        self.assertEqual(t1[0], ["GOOD", "400"])
        self.assertEqual(t1[1], ["0.29/0.62", "0.25/0.56", "-0.04/-0.06"])
        self.assertEqual(t1[2], ["0.20", "0.25", "met", "0.120"])
        self.assertEqual(t1[3], ["60.0", "64.0", "met", "75.0"])
        self.assertEqual(t2[1], ["0.10/0.20", "0.10/0.30"])
        self.assertEqual(t2[2], ["-0.30", "+0.10", "+0.30", "+0.20", "met", "0.100/0.200"])
        self.assertEqual(t2[3], ["9.30", "0.98", "neutral"])
        self.assertEqual(t2[4], ["0/0", "0/0", "0/0", "met"])
        self.assertEqual(t3[1], ["5.0", "4.0", "met", "90.0", "95.0", "met", "0.0/100.0"])
        self.assertEqual(t3[2], ["1.0", "1.2", "met", "99.0", "98.0", "met", "0.5/99.8"])
        self.assertEqual(t3[3], ["0.50", "0.30", "met", "0.049"])
        self.assertEqual(t3[4], ["2.00", "2.10", "5.130"])
        self.assertIn("Sets with every bound met: 1 of 1", out)

    def test_one_evaluator_missing_a_bound_and_absent_keys(self):
        # Each case: a figure (lcms2, xicclu) that one evaluator puts out of bounds.
        cases = [("fold_cost_vs_job_default", (0.24, 0.26), 1, 2), ("neutral_k_percent", (59.9, 80), 1, 3),
                 ("black_gap", (0.1, -0.31), 2, 2), ("lab0_black_gap", (0.31, 0), 2, 2),
                 ("primary_hue_worst_saturation", (5.1, 1), 3, 1), ("primary_chroma_least_saturation", (95, 89.9), 3, 1),
                 ("primary_hue_worst_photo", (1, 5.2), 3, 2), ("primary_chroma_least_photo", (80, 99), 3, 2),
                 ("in_gamut_mean_accurate", (0.2, 0.51), 3, 3)]
        for figure, values, table, column in cases:
            with self.subTest(figure=figure):
                figures = dict(GOOD)
                figures[figure] = values
                out, _ = self.table([("BAD", log(figures, KEYS))])
                self.assertIn("NOT met", " ".join(self.row(out, table, "BAD")[column]))
                self.assertIn("met: 0 of 1", out)
        out, _ = self.table([("NOKEYS", log(GOOD))])
        self.assertEqual(self.row(out, 1, "NOKEYS")[2][-1], "n/a")
        self.assertEqual(self.row(out, 2, "NOKEYS")[4], ["n/a/n/a", "0/0", "0/0", "n/a"])
        self.assertIn("met: 0 of 1", out)  # no swap count from orvane: that bound is not shown met

    def test_swaps_and_a_set_that_failed(self):
        keys = dict(KEYS, NodeInkSwaps="3")
        judged = dict(GOOD, judge_node_swaps=(0, 2), judge_dark_node_swaps=(0, 1))
        out, d = self.table([("SWAPS", log(GOOD, keys)), ("JUDGED", log(judged, KEYS)),
                             ("BROKEN", "== Compiling BROKEN\norvane: error\n")])
        self.assertEqual(self.row(out, 2, "SWAPS")[4], ["3/0", "0/0", "0/0", "NOT", "met"])
        self.assertEqual(self.row(out, 2, "JUDGED")[4], ["0/0", "0/0", "2/1", "NOT", "met"])
        self.assertEqual(out.count("BROKEN failed, see " + os.path.join(d, "BROKEN.log")), 3)
        self.assertIn("met: 0 of 3", out)

    def test_the_chart_line(self):
        figures = dict(GOOD, chart_cyan_own_ink=(91.0, 91.0), chart_magenta_own_ink=(95.0, 95.0))
        out, _ = self.table([("FOGRA39L", log(figures, KEYS))])
        self.assertIn("the FOGRA39L profile compiled here, saturation preset, cj70-decode --json: full-cyan patch "
                      "C 91.0 % (met), full-magenta patch M 95.0 % (met)", out)
        self.assertIn("met: 1 of 1", out)
        figures.update(chart_sample_cyan_own_ink=(49.5, 49.5), chart_sample_magenta_own_ink=(90.0, 90.0))
        out, _ = self.table([("FOGRA39L", log(figures, KEYS))])
        self.assertIn("the build's sample profile Profiles/FOGRA39.icc, saturation preset, cj70-decode --json: "
                      "full-cyan patch C 49.5 % (NOT met), full-magenta patch M 90.0 % (met)", out)
        self.assertIn("met: 0 of 1", out)


def png(path, width, rows, filters):
    """An 8-bit RGB PNG, each row written with its own filter type (0..4)."""
    raw, prev = b"", bytes(3 * width)
    for row, f in zip(rows, filters):
        line = bytes(v for px in row for v in px)
        out = bytearray()
        for i, x in enumerate(line):
            a = line[i - 3] if i >= 3 else 0
            b, c = prev[i], prev[i - 3] if i >= 3 else 0
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            pred = [0, a, b, (a + b) // 2, a if pa <= pb and pa <= pc else b if pb <= pc else c][f]
            out.append((x - pred) & 255)
        raw += bytes([f]) + bytes(out)
        prev = line

    def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    with open(path, "wb") as fh:
        fh.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), 8, 2, 0, 0, 0))
                 + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class ChartInk(unittest.TestCase):
    def test_crop_reads_every_filter_and_checks_the_colour(self):
        rows = [[(x * 40 % 256, (y * 70 + x) % 256, 200 - x) for x in range(6)] for y in range(5)]
        rows[2][2] = rows[2][3] = rows[3][2] = rows[3][3] = (3, 250, 255)
        rows[3][3] = (0, 255, 249)
        with tempfile.TemporaryDirectory() as d:
            chart, out = os.path.join(d, "chart.png"), os.path.join(d, "out.png")
            png(chart, 6, rows, [0, 1, 2, 3, 4])
            r = run("chart_ink.py", "crop", chart, "2", "2", "3", "3", "0,255,255", out)
            self.assertEqual(r.returncode, 0, r.stderr)
            png(os.path.join(d, "want.png"), 2, [rows[2][2:4], rows[3][2:4]], [0, 0])
            with open(out, "rb") as a, open(os.path.join(d, "want.png"), "rb") as b:
                self.assertEqual(a.read(), b.read())
            r = run("chart_ink.py", "crop", chart, "1", "2", "3", "3", "0,255,255", out)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("pixel 1,2 is (40, 141, 199), not within 6 levels", r.stderr)
            r = run("chart_ink.py", "crop", chart, "4", "4", "6", "4", "0,255,255", out)
            self.assertIn("outside the 6 x 5 chart", r.stderr)

    def test_coverage_of_one_bit_planes(self):
        with tempfile.TemporaryDirectory() as d:
            p = os.path.join(d, "print.json")
            base = {"width": 20, "rows": 10, "bits_per_dot": 1, "dots": [0, 181, 200, 3], "inks": ["K", "C", "M", "Y"]}
            with open(p, "w") as f:
                json.dump(base, f)
            r = run("chart_ink.py", "coverage", p)
            self.assertEqual(r.stdout, "K 0.0\nC 90.5\nM 100.0\nY 1.5\n")
            with open(p, "w") as f:
                json.dump(dict(base, bits_per_dot=2), f)
            r = run("chart_ink.py", "coverage", p)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("2 bits per dot", r.stderr)


if __name__ == "__main__":
    unittest.main()
