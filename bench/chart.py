"""The benchmark's main times drawn as bars, one panel a table, as a plain SVG.

A bar is the median; its line spans the middle 80% of the runs, since the slowest few runs on a shared machine
say more about the machine than about the tool. wexel's rows also give its
ratio to the fastest peer, named.
"""

import statistics
from xml.sax.saxutils import escape

# What each kind of case is drawn by: its main time.
MEASURE = {"gui": ("window", "to the painted window, ms"), "desktop": ("window", "to the painted window, ms"),
           "wayland": ("frame", "to the first frame, ms"), "tty": ("frame", "to the first frame, ms")}
WIDTH = 860
LABEL_W = 170
BAR_W = WIDTH - LABEL_W - 240
ROW_H = 20
TITLE_H = 28
PANEL_GAP = 16
SPREAD = (0.1, 0.9)
OURS = "#3b6fb6"
THEIRS = "#a0a7b0"
FONT = 'font-family="DejaVu Sans, sans-serif" font-size="12"'


def _panels(cases):
    panels = {}
    for case in cases:
        if case.group.startswith("wexel alone"):
            continue
        key, unit = MEASURE[case.kind]
        values = [s[key] for s in case.samples if key in s]
        if values:
            rows = panels.setdefault(case.group, {"unit": unit, "rows": {}})["rows"]
            rows.setdefault(case.tool, []).extend(values)
    return panels


def _quantile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def _fastest_peer(rows):
    peers = [(statistics.median(v), tool) for tool, v in rows.items() if not tool.startswith("wexel")]
    return min(peers) if peers else None


def svg(cases, title):
    panels = _panels(cases)
    height = TITLE_H + sum(TITLE_H + ROW_H * len(p["rows"]) + PANEL_GAP for p in panels.values())
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="{}" height="{}" viewBox="0 0 {} {}">'.format(
        WIDTH, height, WIDTH, height), '<rect width="100%" height="100%" fill="white"/>',
        '<text x="8" y="18" {} font-weight="bold">{}</text>'.format(FONT, escape(title))]
    y = TITLE_H
    for group, panel in panels.items():
        out.append('<text x="8" y="{}" {} font-weight="bold">{} ({})</text>'.format(
            y + 18, FONT, escape(group), escape(panel["unit"])))
        y += TITLE_H
        top = max(_quantile(v, SPREAD[1]) for v in panel["rows"].values())
        scale = BAR_W / top if top > 0 else 0
        peer = _fastest_peer(panel["rows"])
        for tool, values in panel["rows"].items():
            median = statistics.median(values)
            low, high = _quantile(values, SPREAD[0]), _quantile(values, SPREAD[1])
            ours = tool.startswith("wexel")
            label = "{:.1f}".format(median)
            if ours and peer:
                label += " ({:.2f} of {})".format(median / peer[0], peer[1])
            out.append('<text x="{}" y="{}" {} text-anchor="end">{}</text>'.format(
                LABEL_W - 6, y + 14, FONT, escape(tool)))
            out.append('<rect x="{}" y="{}" width="{:.1f}" height="{}" fill="{}"/>'.format(
                LABEL_W, y + 3, median * scale, ROW_H - 6, OURS if ours else THEIRS))
            out.append('<line x1="{:.1f}" x2="{:.1f}" y1="{}" y2="{}" stroke="black"/>'.format(
                LABEL_W + low * scale, LABEL_W + high * scale, y + ROW_H / 2, y + ROW_H / 2))
            out.append('<text x="{:.1f}" y="{}" {}>{}</text>'.format(
                LABEL_W + max(median, high) * scale + 4, y + 14, FONT, escape(label)))
            y += ROW_H
        y += PANEL_GAP
    out.append("</svg>")
    return "\n".join(out) + "\n"
