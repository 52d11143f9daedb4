#!/usr/bin/python3
"""The --all table of the colour-accuracy bench, from each set's run.sh log.

  table.py SET.log...

Reads from each log the ink limit, the "figure NAME LCMS2 XICCLU" lines and
the "key NAME VALUE" lines (orvane's "[Forward Model]", "n/a" when absent),
and prints three tables with each bound of the goals and whether the figure
meets it. A judged figure meets its bound when it does by both evaluators; a
figure that is not there is "n/a" and meets nothing.
"""
import os
import re
import sys


def read_log(path):
    figures, keys, limit = {}, {}, "?"
    text = open(path, "rb").read().decode("utf-8", "replace")
    for line in text.splitlines():
        w = line.split()
        if line.startswith("   ink limit") and len(w) > 2:
            limit = w[2]
        elif len(w) == 4 and w[0] == "figure":
            try:
                figures[w[1]] = (float(w[2]), float(w[3]))
            except ValueError:
                pass
        elif len(w) >= 3 and w[0] == "key":
            keys[w[1]] = " ".join(w[2:])
    return {"limit": limit, "figures": figures, "keys": keys, "complete": "== Figures" in text}


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


class Bound:
    """A goal: `test` takes a value; a figure meets it by every evaluator."""

    def __init__(self, text, test):
        self.text, self.test = text, test

    def mark(self, values):
        if not values or any(v is None for v in values):
            return "n/a"
        return "met" if all(self.test(v) for v in values) else "NOT met"


FOLD = Bound("<= 0.25", lambda v: v <= 0.25)
NEUTRAL_K = Bound(">= 60 %", lambda v: v >= 60)
SWAPS = Bound("= 0", lambda v: v == 0)
BLACK_GAP = Bound("|gap| <= 0.3", lambda v: abs(v) <= 0.3)
HUE = Bound("<= 5 deg", lambda v: v <= 5)
CHROMA = Bound(">= 90 %", lambda v: v >= 90)
IN_GAMUT = Bound("<= 0.5", lambda v: v <= 0.5)
OWN_INK = Bound(">= 90 %", lambda v: v >= 90)


def fmt(v, form):
    return "n/a" if v is None else format(v, form)


class Set:
    def __init__(self, path):
        self.name = re.sub(r"\.log$", "", os.path.basename(path))
        self.path = path
        d = read_log(path)
        self.limit, self.figures, self.keys, self.complete = d["limit"], d["figures"], d["keys"], d["complete"]
        self.marks = []

    def pair(self, name):
        return self.figures.get(name, (None, None))

    def key(self, name):
        return self.keys.get(name, "n/a")

    def both(self, name, form):
        """The figure by lcms2 and by xicclu."""
        a, b = self.pair(name)
        return [fmt(a, form), fmt(b, form)]

    def check(self, bound, values):
        m = bound.mark(values)
        self.marks.append(m)
        return m


# Each group of columns: a title, the column heads, and the cells of a set.
def table1(s):
    pm, pp = s.pair("pipeline_mean"), s.pair("pipeline_p95")
    spread = [None if None in pm else pm[1] - pm[0], None if None in pp else pp[1] - pp[0]]
    fold, nk = s.pair("fold_cost_vs_job_default"), s.pair("neutral_k_percent")
    return [
        ("pipeline dE2000 mean/p95", ["lcms2", "xicclu", "spread"],
         ["%s/%s" % (fmt(pm[0], ".2f"), fmt(pp[0], ".2f")), "%s/%s" % (fmt(pm[1], ".2f"), fmt(pp[1], ".2f")),
          "%s/%s" % (fmt(spread[0], "+.2f"), fmt(spread[1], "+.2f"))]),
        ("fold cost vs job default " + FOLD.text, ["lcms2", "xicclu", "", "orvane"],
         s.both("fold_cost_vs_job_default", ".2f") + [s.check(FOLD, list(fold)), s.key("BlackGenerationFoldCostDE2000")]),
        ("dark neutral axis with K " + NEUTRAL_K.text, ["lcms2", "xicclu", "", "orvane"],
         s.both("neutral_k_percent", ".1f") + [s.check(NEUTRAL_K, list(nk)), s.key("NeutralAxisWithBlackPercent")]),
    ]


def table2(s):
    gm, gx = s.pair("grey_chroma_mean"), s.pair("grey_chroma_max")
    gap, lab0 = s.pair("black_gap"), s.pair("lab0_black_gap")
    bn = s.pair("judge_black_neutral")
    js, jd = s.pair("judge_node_swaps"), s.pair("judge_dark_node_swaps")
    return [
        ("grey C* mean/max", ["lcms2", "xicclu"],
         ["%s/%s" % (fmt(gm[0], ".2f"), fmt(gx[0], ".2f")), "%s/%s" % (fmt(gm[1], ".2f"), fmt(gx[1], ".2f"))]),
        ("black gap L* " + BLACK_GAP.text, ["RGB0 lcms2", "xicclu", "L*0 lcms2", "xicclu", "", "orvane RGB0/Lab0"],
         s.both("black_gap", "+.2f") + s.both("lab0_black_gap", "+.2f") +
         [s.check(BLACK_GAP, list(gap) + list(lab0)), "%s/%s" % (s.key("RGB0LightnessGap"), s.key("Lab0LightnessGap"))]),
        ("judge's darkest neutral", ["L*", "C*", ""],
         [fmt(s.pair("judge_black_lightness")[0], ".2f"), fmt(s.pair("judge_black_chroma")[0], ".2f"),
          "n/a" if bn[0] is None else "neutral" if bn[0] == 1 and bn[1] == 1 else "NOT neutral"]),
        ("node ink swaps all/dark " + SWAPS.text, ["orvane", "lcms2", "xicclu", ""],
         ["%s/%s" % (s.key("NodeInkSwaps"), s.key("DarkNodeInkSwaps")),
          "%s/%s" % (fmt(js[0], ".0f"), fmt(jd[0], ".0f")), "%s/%s" % (fmt(js[1], ".0f"), fmt(jd[1], ".0f")),
          s.check(SWAPS, [number(s.keys.get("NodeInkSwaps"))] + list(js))]),
    ]


def table3(s):
    groups = []
    for preset, section in (("saturation", "GMA_2"), ("photo", "GMA_3")):
        hue, chroma = s.pair("primary_hue_worst_" + preset), s.pair("primary_chroma_least_" + preset)
        groups.append(("%s: worst hue %s, least chroma %s" % (preset, HUE.text, CHROMA.text),
                       ["lcms2", "xicclu", "", "lcms2", "xicclu", "", "orvane"],
                       s.both("primary_hue_worst_" + preset, ".1f") + [s.check(HUE, list(hue))] +
                       s.both("primary_chroma_least_" + preset, ".1f") + [s.check(CHROMA, list(chroma))] +
                       ["%s/%s" % (s.key(section + "PrimaryHueErrorMaxDeg"), s.key(section + "PrimaryChromaMinPct"))]))
    acc = s.pair("in_gamut_mean_accurate")
    groups.append(("accurate: in-gamut dE2000 " + IN_GAMUT.text, ["lcms2", "xicclu", "", "orvane"],
                   s.both("in_gamut_mean_accurate", ".2f") + [s.check(IN_GAMUT, list(acc)), s.key("GMA_1InGamutMeanDE2000")]))
    groups.append(("default: in-gamut dE2000", ["lcms2", "xicclu", "orvane"],
                   s.both("in_gamut_mean_default", ".2f") + [s.key("GMA_0InGamutMeanDE2000")]))
    return groups


def render(title, sets, groups_of, with_limit):
    """One table: a column of set names (and ink limits), then the groups."""
    rows = []  # (set, [group cells]) or (set, None) for a failed set
    for s in sets:
        rows.append((s, groups_of(s) if s.complete else None))
    shape = next((g for _, g in rows if g), None)
    lines = [title]
    if shape is None:
        return lines + ["%s failed, see %s" % (s.name, s.path) for s in sets]
    lead = ["set"] + (["ink%"] if with_limit else [])
    lead_w = [max([len(h)] + [len(s.name) if i == 0 else len(s.limit) for s in sets if s.complete]) for i, h in enumerate(lead)]
    widths = []
    for gi, (gtitle, heads, _) in enumerate(shape):
        w = [max([len(heads[c])] + [len(g[gi][2][c]) for _, g in rows if g]) for c in range(len(heads))]
        span = sum(w) + len(w) - 1
        if len(gtitle) > span:
            w[-1] += len(gtitle) - span
        widths.append(w)

    def join(lead_cells, group_cells):
        parts = [" ".join(c.ljust(lead_w[i]) for i, c in enumerate(lead_cells))]
        for w, cells in zip(widths, group_cells):
            parts.append(" ".join(c.ljust(w[i]) for i, c in enumerate(cells)))
        return " | ".join(parts).rstrip()

    lines.append(" | ".join([" ".join("".ljust(x) for x in lead_w)] +
                            [g[0].ljust(sum(w) + len(w) - 1) for g, w in zip(shape, widths)]).rstrip())
    lines.append(join(lead, [g[1] for g in shape]))
    for s, g in rows:
        if g is None:
            lines.append("%s failed, see %s" % (s.name, s.path))
        else:
            lines.append(join([s.name] + ([s.limit] if with_limit else []), [cells for _, _, cells in g]))
    return lines


def main(paths):
    sets = [Set(p) for p in paths]
    out = render("Table 1. Accuracy and black generation (each judged figure: lcms2, xicclu; met = by both)", sets,
                 table1, True)
    out += [""] + render("Table 2. Gamut mapping on, default definition: greys and black; node ink swaps", sets, table2,
                         False)
    out += [""] + render("Table 3. The presets, gamut mapping on: primaries and secondaries against the printer's own; "
                         "in-gamut colours against the unmapped intent", sets, table3, False)
    out.append("")
    charts = (("chart", "the {} profile compiled here"), ("chart_sample", "the build's sample profile Profiles/FOGRA39.icc"))
    for s in sets:
        for prefix, what in charts:
            c, m = s.pair(prefix + "_cyan_own_ink")[0], s.pair(prefix + "_magenta_own_ink")[0]
            if c is None and m is None:
                continue
            out.append("Sample chart, %s, saturation preset, cj70-decode --json: full-cyan patch C %s %% (%s), "
                       "full-magenta patch M %s %% (%s), bound %s" % (what.format(s.name), fmt(c, ".1f"), s.check(OWN_INK, [c]),
                                                                   fmt(m, ".1f"), s.check(OWN_INK, [m]), OWN_INK.text))
    met = sum(1 for s in sets if s.complete and s.marks and all(m == "met" for m in s.marks))
    out.append("Sets with every bound met: %d of %d" % (met, len(sets)))
    print("\n".join(out))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
