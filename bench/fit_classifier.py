#!/usr/bin/env python3
"""Fits the candidate decisions of the drum analysis on the development part
of the sampled-kit set and writes onset-core/src/candidate_model.inc.

    build/bench/candidate_dump /tmp/candidates.tsv build/kit-cache 3
    python3 bench/fit_classifier.py /tmp/candidates.tsv [--validate]

The dump may hold variants of the songs (other tempos, tones, balances and
tunings); the decisions are fitted on all of them, and a kit left out is
judged on its own songs as they are. Which pieces sound together is a matter
of the grooves, not of the sound: it is counted on the songs as they are.

--validate instead reports, for each development kit, how the decisions fitted
on the other kits do on it; --leave-out KIT writes decisions fitted without
that kit, so that `transcription_eval --part dev --filter KIT/` shows how the
whole analysis does on a kit it has not seen (refit without it afterwards).
Besides the models, the file holds how much more often than by chance the
true hits' kick, shell and metal sound together, for naming them together.
The held-out part is never read for fitting.
Needs numpy (Debian: python3-numpy)."""

import argparse
import sys

import numpy as np

# Binary decisions, then groups of which one class sounds (class 0: none).
# Bits are those of the piece mask, in the order of DrumKitPiece; where two
# classes of a group sound together the later one is taken.
BINARY = {"hit": None, "kick": [0], "foot": [4]}
GROUPS = {"shell": [[1], [7, 8, 9]], "metal": [[2], [3], [5], [6]]}
NAMES = {"shell": ["snare", "tom"], "metal": ["closed_hat", "open_hat", "ride", "crash"]}
# Light: with each kit left out of the fit in turn, ten times the penalty
# named the left-out kit's pieces worse, on stems and mixes alike; held to the
# kits it was fitted on, each decision leans on its few strongest measures,
# which tell those kits apart more than their pieces.
L2 = 0.001
# Pseudo-count of every combination of pieces in the co-occurrence table.
TOGETHER_PRIOR = 5.0
TOGETHER_FLOOR = -3.0
CLIP = 4.0  # standardised measures are clipped to ±CLIP, as the analysis does


def load(path):
    with open(path) as f:
        head = f.readline().rstrip("\n").split("\t")
        rows = [line.rstrip("\n").split("\t") for line in f]
    first = head.index("pieces") + 1
    meta = {h: np.array([r[i] for r in rows]) for i, h in enumerate(head[:first])}
    x = np.array([[float(v) for v in r[first:]] for r in rows], dtype=np.float64)
    return head[first:], meta, x


def has(pieces, bits):
    return np.any([(pieces >> b) & 1 for b in bits], axis=0)


def target(name, pieces):
    """Class index per row: 0/1 for a binary decision, 0..K for a group."""
    if name == "hit":
        return (pieces != 0).astype(int)
    if name in BINARY:
        return has(pieces, BINARY[name]).astype(int)
    y = np.zeros(len(pieces), dtype=int)
    for k, bits in enumerate(GROUPS[name]):
        y[has(pieces, bits)] = k + 1
    return y


def fit(x, y, classes, weight=None):
    """Multinomial logistic regression with class 0 as the reference (its
    weights stay 0), by Newton's method on the penalised likelihood; `weight`
    weighs the rows (all 1 when None)."""
    weight = np.ones(len(x)) if weight is None else weight
    weight = weight * (len(x) / weight.sum())
    mean = x.mean(0)
    scale = x.std(0)
    scale[scale < 1e-6] = 1.0
    z = np.hstack([np.clip((x - mean) / scale, -CLIP, CLIP), np.ones((len(x), 1))])
    n, d = z.shape
    k = classes - 1
    w = np.zeros((k, d))
    onehot = np.zeros((n, classes))
    onehot[np.arange(n), y] = 1
    reg = L2 * np.r_[np.ones(d - 1), 0.0]
    for _ in range(100):
        logits = np.hstack([np.zeros((n, 1)), z @ w.T])
        logits -= logits.max(1, keepdims=True)
        p = np.exp(logits)
        p /= p.sum(1, keepdims=True)
        g = ((weight[:, None] * (p[:, 1:] - onehot[:, 1:])).T @ z / n + reg * w).ravel()
        h = np.zeros((k * d, k * d))
        for a in range(k):
            for b in range(k):
                c = weight * p[:, 1 + a] * ((a == b) - p[:, 1 + b])
                h[a * d:(a + 1) * d, b * d:(b + 1) * d] = (z.T * c) @ z / n
        h += np.diag(np.tile(reg, k) + 1e-9)
        step = np.linalg.solve(h, g).reshape(k, d)
        w -= step
        if np.abs(step).max() < 1e-9:
            break
    return mean, scale, w[:, :-1], w[:, -1]


def prob(model, x):
    """Probabilities of the classes 1..K (class 0 is what remains)."""
    mean, scale, weight, bias = model
    logits = np.hstack([np.zeros((len(x), 1)), np.clip((x - mean) / scale, -CLIP, CLIP) @ weight.T + bias])
    logits -= logits.max(1, keepdims=True)
    p = np.exp(logits)
    return p / p.sum(1, keepdims=True)


def classes(name):
    return 2 if name in BINARY else len(GROUPS[name]) + 1


# The songs as they are weigh this much more than each of their variants.
ORIGINAL_WEIGHT = 2.0
# The stems' metal decisions are also fitted on the mixes' candidates, each
# weighing this much: under the accompaniment a kit's cymbals measure as
# another kit's might, and so fitted the decisions named the cymbals of the
# kits left out better.
MIXES_IN_STEM_METAL = 0.25


# The models in the order of the analysis' ModelSet: (name, decision, whether
# it reads the measures relative to the song's typical stroke). Which metal
# sounds and whether the foot closes the hat read them (kits differ in
# brightness and ring far more than their hats from their cymbals); on the
# kits left out the other decisions lost by them (hits and snares on stems,
# toms). The metal and foot decisions are also made on the own measures
# alone, for songs of a few strokes, which have no typical stroke. Under the
# accompaniment the hit decision is also made on the relative measures
# (`hit_relative`, unused on stems) where the own one hears a drummer play:
# fitted on own measures alone it took the toms of kits without a bright stick
# attack for notes.
MODELS = [("hit", "hit", False), ("hit_relative", "hit", True), ("kick", "kick", False), ("foot", "foot", True),
          ("foot_own", "foot", False), ("shell", "shell", False), ("metal", "metal", True),
          ("metal_own", "metal", False)]


# Measures a decision does without (and their relative twins): what
# bench/select_measures.py dropped, one group at a time, while the decisions
# fitted without a kit did better on it. A measure that tells the fitted kits
# apart more than their pieces leads the decisions astray on a kit they have
# not heard.
UNREAD = {
    ("hit", False): ("ring_",),
    ("hit", True): ("ring_",),
    ("kick", False): ("ring_",),
    ("kick", True): ("spread_", "late_", "onset_pitch", "ring_"),
    ("shell", False): ("spread_", "edec_", "tail_flat_himid", "hat_", "tshape_", "rms_rise", "flat_", "ring_",
                       "gap_prev", "rise_prev", "level_prev"),
    ("shell", True): ("ring_",),
    ("foot", False): ("ring_",),
    ("foot", True): ("ring_",),
    ("metal", False): ("tail_flat_himid", "late_", "flat_", "tom_pitch", "shape_"),
    ("metal", True): ("flat_", "onset_pitch", "flux_"),
}

# A group of measures is named by a measure's name, or by the start of a row
# of them ("att_": the attack in each band).
PARTS = {"sub", "low", "lowmid", "himid", "pres", "air", "kick", "mid", "hat", "high", "slope", "end", "ref", "top"}


def in_group(name, group):
    name = name.removeprefix("rel_")
    return any(name == g or (g.endswith("_") and name.startswith(g) and name[len(g):] in PARTS)
               for g in group.split(","))


def unread(names, decision, mix):
    groups = UNREAD.get((decision, mix), ())
    return np.array([any(in_group(n, g) for g in groups) for n in names], dtype=bool)


def fit_all(meta, x, rows, used=None, names=None, mix=False, metal_also=None):
    """Models on the columns `used` (all when None) less those each decision
    does without; the others get weight 0. The metal decisions are also
    fitted on the rows `metal_also`, at MIXES_IN_STEM_METAL."""
    pieces = meta["pieces"].astype(int)
    used = np.ones(x.shape[1], dtype=bool) if used is None else used
    relative = np.array([n.startswith("rel_") for n in names]) if names is not None else np.zeros(x.shape[1], bool)
    rows_weight = np.where(meta["variant"] == "0", ORIGINAL_WEIGHT, 1.0)
    also = np.zeros(len(pieces), dtype=bool) if metal_also is None else metal_also & ~rows
    rows_weight = np.where(also, MIXES_IN_STEM_METAL * rows_weight, rows_weight)
    models = {}
    for label, name, reads_relative in MODELS:
        use = rows | also if name == "metal" else rows
        use = use if name == "hit" else use & (pieces != 0)
        cols = used if reads_relative else used & ~relative
        if names is not None:
            cols = cols & ~unread(names, name, mix)
        mean, scale, weight, bias = fit(x[use][:, cols], target(name, pieces[use]), classes(name), rows_weight[use])
        full = (np.zeros(x.shape[1]), np.ones(x.shape[1]), np.zeros((len(weight), x.shape[1])), bias)
        full[0][cols], full[1][cols], full[2][:, cols] = mean, scale, weight
        models[label] = full
    return models


# The measures against the last candidate tell the ringing of the last hit in
# a stem; in mixes they gained nothing on the kits left out.
STEM_ONLY = {"att_most", "gap_prev", "rise_prev", "level_prev"}


def columns(names, mix):
    return np.array([not (mix and n.removeprefix("rel_") in STEM_ONLY) for n in names])


def validate(meta, x, names, dev, rows_of_input, used, mix):
    pieces = meta["pieces"].astype(int)
    kits = sorted(set(meta["kit"][dev]))
    for kit in kits:
        train = dev & (meta["kit"] != kit) & rows_of_input
        test = dev & (meta["kit"] == kit) & rows_of_input & (meta["variant"] == "0")
        also = None if mix else dev & (meta["kit"] != kit) & ~rows_of_input
        models = fit_all(meta, x, train, used, names, mix, also)
        hit = prob(models["hit"], x[test])[:, 1] >= 0.5
        truth = pieces[test] != 0
        line = f"  {kit:10s} hit: keeps {hit[truth].mean():.3f} of hits, {hit[~truth].mean():.3f} of the rest;"
        for name in list(BINARY)[1:] + list(GROUPS):
            y = target(name, pieces[test])
            guess = prob(models[name], x[test]).argmax(1)
            labels = [name] if name in BINARY else NAMES[name]
            for c, label in enumerate(labels, start=1):
                tp = ((guess == c) & (y == c) & hit).sum()
                f = 2 * tp / max(((guess == c) & hit).sum() + (y == c).sum(), 1)
                line += f" {label} {f:.2f}"
        print(line)


def combination(mask):
    """(kick, shell, metal) of a piece mask: kick 0/1; shell 0 none, 1 snare,
    2 tom; metal 0 none, then closed hat, open hat, ride, crash (the foot's
    hat is decided on its own)."""
    shell = 1 if mask & 2 else 2 if mask & (7 << 7) else 0
    metal = 0
    for k, bit in enumerate(GROUPS["metal"], start=1):
        if has(np.array([mask]), bit)[0]:
            metal = k
    return mask & 1, shell, metal


def together(meta, rows):
    """How much likelier each combination of kick, shell and metal is than its
    groups heard independently: P(k, s, m) / (P(k) P(s) P(m)) over the true
    hits, as a log, -inf for what is never named (a kick with a tom; nothing
    at all unless the foot's hat)."""
    count = np.full((2, 3, 5), TOGETHER_PRIOR)
    for mask in meta["pieces"][rows].astype(int):
        if mask & ~(1 << 4):
            count[combination(mask)] += 1
    count[0, 0, 0] = count[1, 2, :] = 0
    p = count / count.sum()
    independent = p.sum((1, 2))[:, None, None] * p.sum((0, 2))[None, :, None] * p.sum((0, 1))[None, None, :]
    with np.errstate(divide="ignore"):
        # Bounded below: what the grooves seldom combine is still named where
        # the decisions are sure of each piece (two at 0.97).
        return np.maximum(np.log(p / independent), np.where(p > 0, TOGETHER_FLOOR, -np.inf))


def c_float(v):
    if np.isneginf(v):
        return "-kNever"
    if not np.isfinite(v):
        return "0.0F"
    text = f"{v:.9g}"
    return text + ("F" if any(c in text for c in ".e") else ".0F")


def c_array(values):
    return "{" + ", ".join(c_float(v) for v in values) + "}"


def write(models_by_input, table, path):
    with open(path, "w") as out:
        out.write("// Fitted by bench/fit_classifier.py on the development part of the sampled-kit set.\n")
        out.write("// log P(kick, shell, metal) / (P(kick) P(shell) P(metal)) of the true hits.\n"
                  "inline constexpr Together kTogetherLog = {{\n")
        for k in range(2):
            rows = ",\n     ".join(c_array(table[k, s]) for s in range(3))
            out.write(f"    {{{{{rows}}}}}{',' if k == 0 else ''}\n")
        out.write("}};\n")
        for label, models in models_by_input:
            out.write(f"inline constexpr ModelSet {label} = {{\n")
            for name, _, _ in MODELS:
                mean, scale, weight, bias = models[name]
                rows = ",\n      ".join(c_array(w) for w in weight)
                out.write(f"    // {name}\n    {{{c_array(mean)},\n     {c_array(scale)},\n"
                          f"     {{{{{rows}}}}},\n     {c_array(bias)}}},\n")
            out.write("};\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dump")
    parser.add_argument("--validate", action="store_true")
    parser.add_argument("--out", default="onset-core/src/candidate_model.inc")
    parser.add_argument("--leave-out", metavar="KIT",
                        help="fit without this kit, for running transcription_eval on it as on an unseen kit")
    parser.add_argument("--variants", type=int, metavar="N", help="fit on the variants up to N only")
    args = parser.parse_args()
    names, meta, x = load(args.dump)
    dev = meta["held"] == "0"
    if args.variants is not None:
        dev &= meta["variant"].astype(int) <= args.variants
    if args.leave_out:
        dev &= meta["kit"] != args.leave_out
    stem = meta["mix"] == "0"
    if args.validate:
        for label, rows in (("stems", stem), ("mixes", ~stem)):
            print(label)
            validate(meta, x, names, dev, rows, columns(names, label == "mixes"), label == "mixes")
        return 0
    write([("kStemModels", fit_all(meta, x, dev & stem, columns(names, False), names, False, dev & ~stem)),
           ("kMixModels", fit_all(meta, x, dev & ~stem, columns(names, True), names, True))],
          together(meta, dev & (meta["variant"] == "0")), args.out)
    print(f"wrote {args.out} from {int((dev & stem).sum())} stem and {int((dev & ~stem).sum())} mix candidates")
    return 0


if __name__ == "__main__":
    sys.exit(main())
