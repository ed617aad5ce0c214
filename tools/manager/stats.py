# Match statistics from game pairs: the two games of one opening, colours swapped, form a pair,
# and a pair scores 0, 1/2, 1, 3/2 or 2 for the first engine (the pentanomial model). Counting
# pairs rather than games keeps an opening that favours one colour from passing for luck.
# Elo is logistic Elo (a score s is worth -400 log10(1/s - 1)); the sequential test is the
# generalized SPRT with the normal approximation of the pentanomial distribution, as chess
# testing frameworks compute it for logistic-Elo bounds.
import math

# Index i of a pentanomial table counts the pairs that scored i half points of 2.
PAIR_SCORES = (0.0, 0.25, 0.5, 0.75, 1.0)
PAIR_NAMES = ("LL", "LD", "DD/WL", "WD", "WW")
Z95 = 1.959963984540054
# Empty cells of a table get this many pairs in the SPRT, so a run of equal pairs (variance 0)
# still gives a finite log-likelihood ratio.
SPRT_EMPTY_CELL = 1e-3
# Pairs of one score alone say nothing of the spread, and the ratio they give would be decisive
# after a single pair: the test decides only once this many different pair scores are in.
SPRT_MIN_SCORES = 2


def pentanomial(pairPoints):
    """The table of counts from the first engine's points (0, 0.5, ..., 2) in each pair."""
    counts = [0] * 5
    for points in pairPoints:
        counts[int(round(points * 2))] += 1
    return counts


def meanAndVariance(counts):
    """Mean score of a pair (0 to 1) and the variance of one pair's score; None with no pairs."""
    pairs = sum(counts)
    if pairs == 0:
        return None
    mean = sum(c * s for c, s in zip(counts, PAIR_SCORES)) / pairs
    variance = sum(c * (s - mean) ** 2 for c, s in zip(counts, PAIR_SCORES)) / pairs
    return mean, variance


def eloFromScore(score):
    """Logistic Elo of a score share; +-inf at 1 and 0."""
    if score >= 1.0:
        return math.inf
    if score <= 0.0:
        return -math.inf
    return -400.0 * math.log10(1.0 / score - 1.0)


def scoreFromElo(elo):
    return 1.0 / (1.0 + 10.0 ** (-elo / 400.0))


def normalCdf(x):
    return 0.5 * (1.0 + math.erf(x / math.sqrt(2.0)))


class EloEstimate:
    """elo, margin (half the 95% interval, in Elo), los (likelihood of superiority, 0 to 1) and
    the pairs they come from."""

    def __init__(self, elo, margin, los, pairs, counts, low=-math.inf, high=math.inf):
        self.elo, self.margin, self.los, self.pairs, self.counts = elo, margin, los, pairs, counts
        self.low, self.high = low, high  # the 95% interval's ends

    def text(self):
        if self.pairs == 0:
            return "Elo n/a (no complete pair)"
        count = "%d pair%s" % (self.pairs, "" if self.pairs == 1 else "s")
        los = "LOS %.1f%%" % (100 * self.los)
        if not math.isinf(self.margin):
            return "Elo %s +- %s, %s, %s" % (formatElo(self.elo), formatElo(self.margin,
                                                                          sign=False), los, count)
        if len([c for c in self.counts if c]) == 1:  # every pair scored alike: no spread
            alike = {0: "every pair lost", 2: "no pair lost or won yet, every one split",
                     4: "every pair won"}.get(self.counts.index(self.pairs), "every pair alike")
            return "Elo %s, no margin yet (%s), %s, %s" % (formatElo(self.elo), alike, los,
                                                          count)
        # One end of the interval lies past every score the pairs allow.
        return "Elo %s, 95%% interval %s to %s, %s, %s" % (
            formatElo(self.elo), formatElo(self.low), formatElo(self.high), los, count)


def formatElo(value, sign=True):
    if math.isinf(value):
        return ("+inf" if value > 0 else "-inf") if sign else "inf"
    return ("%+.1f" if sign else "%.1f") % (value + 0.0 if round(value, 1) else 0.0)


def estimateElo(counts):
    """Elo difference of the first engine with its 95% margin and likelihood of superiority."""
    stats = meanAndVariance(counts)
    if stats is None:
        return EloEstimate(0.0, math.inf, 0.5, 0, list(counts))
    mean, variance = stats
    pairs = sum(counts)
    error = math.sqrt(variance / pairs)
    low, high = eloFromScore(mean - Z95 * error), eloFromScore(mean + Z95 * error)
    # Equal pairs only (no variance) give no margin to speak of.
    margin = (high - low) / 2 if error > 0 else math.inf
    if error > 0:
        los = normalCdf((mean - 0.5) / error)
    else:
        los = 1.0 if mean > 0.5 else 0.0 if mean < 0.5 else 0.5
    return EloEstimate(eloFromScore(mean), margin, los, pairs, list(counts), low, high)


def sprtBounds(alpha, beta):
    """Lower and upper bound of the log-likelihood ratio: below the lower one elo0 is accepted,
    above the upper one elo1."""
    return math.log(beta / (1.0 - alpha)), math.log((1.0 - beta) / alpha)


def sprtLlr(counts, elo0, elo1):
    """Log-likelihood ratio of elo1 against elo0 (logistic Elo) after the pairs of the table:
    pairs x (s1 - s0)(2 mean - s0 - s1) / (2 variance), mean and variance per pair."""
    pairs = sum(counts)
    if pairs == 0:
        return 0.0
    regularized = [c if c > 0 else SPRT_EMPTY_CELL for c in counts]
    mean, variance = meanAndVariance(regularized)
    s0, s1 = scoreFromElo(elo0), scoreFromElo(elo1)
    return pairs * (s1 - s0) * (2 * mean - s0 - s1) / (2 * variance)


class Sprt:
    """The sequential test: elo0 < elo1 in logistic Elo, alpha and beta its error rates."""

    def __init__(self, elo0, elo1, alpha=0.05, beta=0.05):
        if not elo0 < elo1 or not 0 < alpha < 1 or not 0 < beta < 1:
            raise ValueError("need elo0 < elo1 and alpha, beta between 0 and 1")
        self.elo0, self.elo1, self.alpha, self.beta = elo0, elo1, alpha, beta
        self.lower, self.upper = sprtBounds(alpha, beta)

    def llr(self, counts):
        return sprtLlr(counts, self.elo0, self.elo1)

    def decision(self, counts):
        """'H1' (elo1 accepted), 'H0' (elo0 accepted) or None while the test goes on."""
        if sum(1 for c in counts if c) < SPRT_MIN_SCORES:
            return None
        llr = self.llr(counts)
        if llr >= self.upper:
            return "H1"
        if llr <= self.lower:
            return "H0"
        return None

    def text(self, counts):
        llr = self.llr(counts)
        decision = self.decision(counts)
        verdict = {"H1": "H1 accepted (upper bound reached): Elo %g rather than %g" % (
            self.elo1, self.elo0), "H0": "H0 accepted (lower bound reached): Elo %g rather "
            "than %g" % (self.elo0, self.elo1), None: "no decision yet"}[decision]
        return "SPRT elo0 %g elo1 %g alpha %g beta %g: LLR %.2f in [%.2f, %.2f], %s" % (
            self.elo0, self.elo1, self.alpha, self.beta, llr, self.lower, self.upper, verdict)


def parseSprt(text):
    """'elo0,elo1[,alpha,beta]' as given to --sprt."""
    values = [float(v) for v in text.split(",")]
    if len(values) not in (2, 4):
        raise ValueError("--sprt takes elo0,elo1 or elo0,elo1,alpha,beta")
    return Sprt(*values)
