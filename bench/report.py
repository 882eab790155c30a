#!/usr/bin/env python3
"""The benchmark table: reads the raw results of bench/run.sh, prints one table (figure, ours,
baseline or peer, ratio, goal) and writes it as JSON; or compares two such JSON files."""
import argparse
import datetime
import json
import os
import re
import sys


def load_bench(raw, name):
    path = os.path.join(raw, name + ".json")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        data = json.load(f)
    out = {}
    for b in data.get("benchmarks", []):
        key = b["name"].split("/")[0]
        out[key] = b
    return out


def figure(rows, name, unit, ours, base, ratio, goal, better, note=""):
    """goal: the bound the ratio must meet; better: 'lower' or 'higher'."""
    met = None
    if ratio is not None and goal is not None:
        met = ratio <= goal if better == "lower" else ratio >= goal
    rows.append({"figure": name, "unit": unit, "ours": ours, "baseline": base, "ratio": ratio,
                 "goal": goal, "better": better, "met": met, "note": note})


def counter(b, key):
    v = b.get(key)
    return float(v) if isinstance(v, (int, float)) else None


def skipped(b):
    return b.get("error_occurred") and b.get("error_message", "skipped")


def collect(raw):
    rows = []
    sc = load_bench(raw, "script_calls").get("BM_BoundMemberCallVsRaw", {})
    figure(rows, "script call of a bound member vs a raw lua_CFunction", "ns/call",
           counter(sc, "bound_ns"), counter(sc, "raw_ns"), counter(sc, "bound_over_raw"), 1.5, "lower")
    hc = load_bench(raw, "handler_calls")
    h = hc.get("BM_HandlerCallVsRawCall", {})
    # The raw call reads the scripts' message handler too, as the handler convention must; the
    # bare row is the same handler call against a lua_pcall with no message handler at all.
    figure(rows, "handler call vs a raw protected call", "ns/call",
           counter(h, "handler_ns"), counter(h, "raw_ns"), counter(h, "handler_over_raw"), 1.3, "lower")
    figure(rows, "handler call vs a bare lua_pcall (no message handler)", "ns/call",
           counter(h, "handler_ns"), counter(h, "bare_ns"), counter(h, "handler_over_bare"), None, "lower")
    l4 = hc.get("BM_ListOfFourVsFourRawCalls", {})
    figure(rows, "handler list of four vs four raw protected calls", "ns/call",
           counter(l4, "listed_ns"), counter(l4, "raw_ns"), counter(l4, "list_over_raw"), None, "lower")
    tw = load_bench(raw, "tween").get("BM_TweenUpdate", {})
    figure(rows, "50,000 tweens per frame vs the plain easing loop", "ms/frame",
           counter(tw, "tween_ms"), counter(tw, "plain_ms"), counter(tw, "ratio"), 1.3, "lower")
    pb = load_bench(raw, "particle")
    ours = counter(pb.get("BM_LoveEquivalentThroughput", {}), "particles_per_ms")
    peer, note = None, ""
    love_txt = os.path.join(raw, "love_particles.txt")
    if os.path.exists(love_txt):
        text = open(love_txt).read()
        m = re.search(r"love particles update: ([0-9.]+) particles/ms", text)
        if m:
            peer = float(m.group(1))
        else:
            note = text.strip().splitlines()[0] if text.strip() else "love printed nothing"
    figure(rows, "particle update, 2000 live, vs LOVE 11.4's ParticleSystem", "particles/ms",
           ours, peer, ours / peer if ours and peer else None, 1.0, "higher", note)
    ps = load_bench(raw, "particle_system").get("BM_SystemVersusLove", {})
    figure(rows, "particle system update, 2000 live and drawn, vs LOVE 11.4", "particles/ms",
           counter(ps, "ours_update_ppms"), counter(ps, "love_update_ppms"), counter(ps, "update_ratio"),
           1.0, "higher", skipped(ps) or "")
    figure(rows, "particle system update + draw to a finished frame, vs LOVE 11.4", "particles/ms",
           counter(ps, "ours_draw_ppms"), counter(ps, "love_draw_ppms"), counter(ps, "draw_ratio"),
           1.0, "higher", skipped(ps) or "")
    typ = pb.get("BM_EngineOverPlain", {})
    figure(rows, "particle step, typical effect, vs the plain array loop", "ns/particle",
           counter(typ, "engine_ns_per_particle"), counter(typ, "plain_ns_per_particle"),
           counter(typ, "ratio"), None, "lower")
    la = load_bench(raw, "launch")
    lv = la.get("BM_LaunchToFirstFrameVsLove", {})
    figure(rows, "process start to the first frame on screen vs LOVE", "ms",
           counter(lv, "ours_ms"), counter(lv, "love_ms"), counter(lv, "ratio"), 1.0, "lower",
           skipped(lv) or "")
    hb = la.get("BM_HeadlessLaunchVsBareInterpreter", {})
    figure(rows, "headless launch to the first frame vs the bare interpreter", "ms",
           counter(hb, "ours_ms"), counter(hb, "bare_ms"), counter(hb, "headless_over_bare"), None, "lower")
    tx = load_bench(raw, "text")
    cg = tx.get("BM_ColdGlyph", {})
    figure(rows, "a cold glyph (rasterise, outline, upload) vs FreeType's load and render", "ratio",
           None, None, counter(cg, "cold_over_freetype"), 1.5, "lower")
    cd = tx.get("BM_ColdGlyphDrawnEach", {})
    figure(rows, "a cold glyph uploaded alone (drawn after every glyph) vs FreeType", "ratio",
           None, None, counter(cd, "cold_over_freetype"), None, "lower")
    ll = tx.get("BM_LabelLayout", {})
    figure(rows, "200-character label from cached glyphs vs the plain TrueType label", "glyphs/ms",
           counter(ll, "glyphs_per_ms"), counter(ll, "ttf_glyphs_per_ms"), counter(ll, "layout_speedup"),
           None, "higher")
    mc = load_bench(raw, "movieclip").get("BM_ClipUpdate", {})
    figure(rows, "200 clips of 10 tweened layers vs a plain loop setting the same nodes", "nodes/ms",
           counter(mc, "clip_nodes_per_ms"), counter(mc, "plain_nodes_per_ms"), counter(mc, "ratio"), 2.0, "lower")
    ch = load_bench(raw, "character").get("BM_Characters", {})
    figure(rows, "300 moving characters (model, name, move) vs 300 plain sprites", "ms/frame",
           counter(ch, "frame_ms"), counter(ch, "plain_frame_ms"), counter(ch, "ratio"), 3.0, "lower")
    figure(rows, "the same crowd with merged drawing off vs 300 plain sprites", "ratio",
           None, None, counter(ch, "ratio_unmerged"), None, "lower")
    figure(rows, "the same crowd, merged calls sampling both textures (no layers)", "ratio",
           None, None, counter(ch, "ratio_sampling_both"), None, "lower")
    figure(rows, "draw calls per character (model and name label)", "calls",
           counter(ch, "draw_calls_per_character"), None, None, None, "lower")
    figure(rows, "300 moving characters vs plain sprites of the same pictures", "ratio",
           None, None, counter(ch, "ratio_same_pictures"), None, "lower")
    figure(rows, "draw calls per character model", "calls",
           counter(ch, "model_draw_calls"), None, counter(ch, "model_draw_calls"), 1.0, "lower")
    sp = load_bench(raw, "sprites").get("BM_StaticBatch", {})
    figure(rows, "quad update of a batch of 1000 static sprites vs computing their transforms", "ratio",
           None, None, counter(sp, "static_update_over_transform"), None, "lower")
    return rows


def fmt(v, digits=3):
    if v is None:
        return "-"
    if abs(v) >= 1000:
        return "%.0f" % v
    return ("%." + str(digits) + "g") % v


def table(rows):
    head = ["figure", "ours", "baseline or peer", "unit", "ratio", "goal", ""]
    lines = [head]
    for r in rows:
        goal = "-" if r["goal"] is None else ("<= " if r["better"] == "lower" else ">= ") + fmt(r["goal"])
        mark = "" if r["met"] is None else ("met" if r["met"] else "not met")
        if r["note"]:
            mark = (mark + " " + r["note"]).strip()
        lines.append([r["figure"], fmt(r["ours"]), fmt(r["baseline"]), r["unit"], fmt(r["ratio"]), goal, mark])
    widths = [max(len(l[i]) for l in lines) for i in range(len(head))]
    out = []
    for n, l in enumerate(lines):
        out.append("| " + " | ".join(c.ljust(widths[i]) for i, c in enumerate(l)) + " |")
        if n == 0:
            out.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    return "\n".join(out)


def compare(a_path, b_path):
    a = json.load(open(a_path))
    b = json.load(open(b_path))
    bf = {r["figure"]: r for r in b["figures"]}
    lines = [["figure", "ratio " + a.get("revision", "A"), "ratio " + b.get("revision", "B"), "change"]]
    for r in a["figures"]:
        o = bf.get(r["figure"])
        ra, rb = r["ratio"], o["ratio"] if o else None
        change = "-"
        if ra and rb:
            change = "%+.1f%%" % (100.0 * (rb - ra) / ra)
        lines.append([r["figure"], fmt(ra), fmt(rb), change])
    widths = [max(len(l[i]) for l in lines) for i in range(4)]
    for n, l in enumerate(lines):
        print("| " + " | ".join(c.ljust(widths[i]) for i, c in enumerate(l)) + " |")
        if n == 0:
            print("|" + "|".join("-" * (w + 2) for w in widths) + "|")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--raw")
    ap.add_argument("--out")
    ap.add_argument("--revision", default="unknown")
    ap.add_argument("--compare", nargs=2, metavar=("A", "B"))
    args = ap.parse_args()
    if args.compare:
        compare(*args.compare)
        return 0
    rows = collect(args.raw)
    print(table(rows))
    doc = {"revision": args.revision, "date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
           "figures": rows}
    os.makedirs(args.out, exist_ok=True)
    for name in ("bench-%s.json" % args.revision, "latest.json"):
        with open(os.path.join(args.out, name), "w") as f:
            json.dump(doc, f, indent=1)
    print("bench: written %s/bench-%s.json and latest.json" % (args.out, args.revision))
    return 0


if __name__ == "__main__":
    sys.exit(main())
