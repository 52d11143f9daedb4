#!/usr/bin/python3
"""The --all table of the colour-accuracy bench, from each set's run.sh log.

  table.py SET.log...

Reads from each log the ink limit, the "figure NAME LCMS2 XICCLU" lines and
the "key NAME VALUE" lines (orvane's "[Forward Model]", "n/a" when absent),
and prints one table with each bound of the goals and whether the figure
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
OWN_INK = Bound(">= 90 %", lambda v: v >= 90)


def pair(figures, name):
    return figures.get(name, (None, None))


def fmt(v, spec):
    return "n/a" if v is None else format(v, spec)


def main(paths):
    sets = []
    for p in paths:
        name = re.sub(r"\.log$", "", os.path.basename(p))
        sets.append((name, p, read_log(p)))
    out = []
    out.append("Table 1. Accuracy and black generation (each judged figure: lcms2, xicclu; met = by both)")
    out.append("%-9s %4s | %-31s | %-33s | %-33s" % ("", "", "pipeline dE2000 mean/p95", "fold cost vs job default " + FOLD.text,
                                                     "dark neutral axis with K " + NEUTRAL_K.text))
    out.append("%-9s %4s | %-9s %-9s %-11s | %-5s %-5s %-8s %-12s | %-5s %-5s %-8s %-12s" % (
        "set", "ink%", "lcms2", "xicclu", "spread", "lcms2", "xiccl", "", "orvane", "lcms2", "xiccl", "", "orvane"))
    met_all = 0
    rows2 = []
    for name, path, d in sets:
        if not d["complete"]:
            out.append("%-9s failed, see %s" % (name, path))
            rows2.append("%-9s failed, see %s" % (name, path))
            continue
        f, k = d["figures"], d["keys"]
        marks = []
        pm, pp = pair(f, "pipeline_mean"), pair(f, "pipeline_p95")
        pipe = "%s/%s %s/%s %s/%s" % (fmt(pm[0], ".2f"), fmt(pp[0], ".2f"), fmt(pm[1], ".2f"), fmt(pp[1], ".2f"),
                                      fmt(None if None in pm else pm[1] - pm[0], "+.2f"),
                                      fmt(None if None in pp else pp[1] - pp[0], "+.2f"))
        fold = pair(f, "fold_cost_vs_job_default")
        nk = pair(f, "neutral_k_percent")
        marks += [FOLD.mark(fold), NEUTRAL_K.mark(nk)]
        out.append("%-9s %4s | %-31s | %-5s %-5s %-8s %-12s | %-5s %-5s %-8s %-12s" % (
            name, d["limit"], pipe, fmt(fold[0], ".2f"), fmt(fold[1], ".2f"), marks[0],
            k.get("BlackGenerationFoldCostDE2000", "n/a"), fmt(nk[0], ".1f"), fmt(nk[1], ".1f"), marks[1],
            k.get("NeutralAxisWithBlackPercent", "n/a")))
        gm, gx = pair(f, "grey_chroma_mean"), pair(f, "grey_chroma_max")
        gap, lab0 = pair(f, "black_gap"), pair(f, "lab0_black_gap")
        bl, bc, bn = pair(f, "judge_black_lightness"), pair(f, "judge_black_chroma"), pair(f, "judge_black_neutral")
        hue, chroma = pair(f, "primary_hue_worst"), pair(f, "primary_chroma_least")
        js, jd = pair(f, "judge_node_swaps"), pair(f, "judge_dark_node_swaps")
        m_gap, m_hue, m_chroma = BLACK_GAP.mark(gap + lab0), HUE.mark(hue), CHROMA.mark(chroma)
        m_swaps = SWAPS.mark([number(k.get("NodeInkSwaps"))] + list(js))
        marks += [m_gap, m_hue, m_chroma, m_swaps]
        black = "%s %s %s" % (fmt(bl[0], ".2f"), fmt(bc[0], ".2f"),
                              "n/a" if bn[0] is None else "neutral" if bn[0] == 1 and bn[1] == 1 else "NOT neutral")
        rows2.append("%-9s | %-9s %-9s | %-5s %-5s %-5s %-5s %-8s %-13s | %-18s | %-4s %-4s %-8s | %-5s %-5s %-8s | %-9s %-9s %-9s %-8s" % (
            name, "%s/%s" % (fmt(gm[0], ".2f"), fmt(gx[0], ".2f")), "%s/%s" % (fmt(gm[1], ".2f"), fmt(gx[1], ".2f")),
            fmt(gap[0], "+.2f"), fmt(gap[1], "+.2f"), fmt(lab0[0], "+.2f"), fmt(lab0[1], "+.2f"), m_gap,
            "%s/%s" % (k.get("RGB0LightnessGap", "n/a"), k.get("Lab0LightnessGap", "n/a")), black,
            fmt(hue[0], ".1f"), fmt(hue[1], ".1f"), m_hue, fmt(chroma[0], ".1f"), fmt(chroma[1], ".1f"), m_chroma,
            "%s/%s" % (k.get("NodeInkSwaps", "n/a"), k.get("DarkNodeInkSwaps", "n/a")),
            "%s/%s" % (fmt(js[0], ".0f"), fmt(jd[0], ".0f")), "%s/%s" % (fmt(js[1], ".0f"), fmt(jd[1], ".0f")), m_swaps))
        if all(m == "met" for m in marks):
            met_all += 1
    out.append("")
    out.append("Table 2. Gamut mapping on: greys and black (default definition), primaries (saturation preset), node ink swaps")
    out.append("%-9s | %-19s | %-47s | %-18s | %-17s | %-20s | %-38s" % (
        "", "grey C* mean/max", "black gap L*, RGB 0 and L* 0 " + BLACK_GAP.text, "judge's black", "worst hue " + HUE.text,
        "least chroma " + CHROMA.text, "node ink swaps all/dark " + SWAPS.text))
    out.append("%-9s | %-9s %-9s | %-11s %-11s %-8s %-13s | %-18s | %-4s %-4s %-8s | %-5s %-5s %-8s | %-9s %-9s %-9s %-8s" % (
        "set", "lcms2", "xicclu", "RGB0 l/x", "L*0 l/x", "", "orvane", "L* C* (lcms2)", "lcms", "xicc", "", "lcms2",
        "xiccl", "", "orvane", "lcms2", "xicclu", ""))
    out += rows2
    out.append("")
    for name, path, d in sets:
        f = d["figures"]
        if "chart_cyan_own_ink" in f or "chart_magenta_own_ink" in f:
            c, m = pair(f, "chart_cyan_own_ink")[0], pair(f, "chart_magenta_own_ink")[0]
            out.append("Sample chart, %s profile, saturation preset, cj70-decode --json: full-cyan patch C %s %% (%s), "
                       "full-magenta patch M %s %% (%s), bound %s" % (name, fmt(c, ".1f"), OWN_INK.mark([c]), fmt(m, ".1f"),
                                                                   OWN_INK.mark([m]), OWN_INK.text))
    out.append("Sets with every bound of both tables met: %d of %d" % (met_all, len(sets)))
    print("\n".join(out))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
