# Fits the pattern network to the positions: the value towards a blend of the game's result and
# the search's value (made a probability by a logistic scale fitted to the results), the policy
# towards the move played; clipped after each step, checkpointed after each epoch, with losses
# on positions of games held out.
import math
import os
import sys
import time

import numpy as np
import torch
import torch.nn.functional as nnf

from .model import PatternNet, torch_keys

CHECKPOINT_NAME = "last.pt"


def fit_value_scale(values, results, weights=None):
    """The s for which sigmoid(value / s) best predicts the results (the least cross-entropy): a
    golden-section search on log s, the loss being convex enough there."""
    v, r = np.asarray(values, np.float64), np.asarray(results, np.float64)
    w = np.ones_like(v) if weights is None else np.asarray(weights, np.float64)

    def loss(log_s):
        logit = v / math.exp(log_s)
        return float(np.sum(w * (np.logaddexp(0, logit) - r * logit)) / np.sum(w))

    lo, hi = math.log(10.0), math.log(100000.0)
    ratio = (math.sqrt(5) - 1) / 2
    for _ in range(80):
        a, b = hi - ratio * (hi - lo), lo + ratio * (hi - lo)
        if loss(a) < loss(b):
            hi = b
        else:
            lo = a
    return math.exp((lo + hi) / 2)


def value_targets(results, values, scale, result_weight):
    """The blended value target; the result alone where the search gave no value."""
    search = 1.0 / (1.0 + np.exp(-np.nan_to_num(values) / scale))
    blend = result_weight * results + (1 - result_weight) * search
    return np.where(np.isnan(values), results, blend)


class Batches:
    """Each epoch's batches over the groups, shuffled by (seed, epoch) so a resumed run sees the
    same order; a batch holds positions of one group (one board size)."""

    def __init__(self, groups, indices, batch_size):
        self.groups, self.indices, self.batch_size = groups, indices, batch_size

    def __len__(self):
        return sum(math.ceil(len(ix) / self.batch_size) for ix in self.indices)

    def epoch(self, seed, epoch, shuffle=True):
        rng = np.random.default_rng([seed, epoch])
        batches = []
        for g, ix in enumerate(self.indices):
            order = rng.permutation(ix) if shuffle else ix
            batches += [(g, np.sort(order[i:i + self.batch_size]))
                        for i in range(0, len(order), self.batch_size)]
        if shuffle:
            batches = [batches[i] for i in rng.permutation(len(batches))]
        return batches


def batch_tensors(group, ix, targets):
    keys = torch_keys(group.keys[ix])
    as_float = lambda array: torch.as_tensor(array, dtype=torch.float32)  # noqa: E731
    return keys, as_float(targets[ix]), torch.as_tensor(group.moves[ix]), as_float(group.weights[ix])


def losses(model, keys, target, moves, weights):
    """(weighted value loss, weighted policy loss, policy hits, positions with a move)."""
    value, policy = model(keys)
    value_loss = nnf.binary_cross_entropy_with_logits(value, target, reduction="none")
    empty = (keys[..., 0] // 100) % 3 == 0
    policy = policy.masked_fill(~empty, float("-inf"))
    has_move = moves >= 0
    cross = nnf.cross_entropy(policy, moves.clamp(min=0), reduction="none")
    cross = torch.where(has_move, cross, torch.zeros_like(cross))
    w_sum = weights.sum().clamp(min=1e-9)
    w_move = (weights * has_move).sum().clamp(min=1e-9)
    hits = ((policy.argmax(dim=1) == moves) & has_move).sum()
    return ((value_loss * weights).sum() / w_sum, (cross * weights).sum() / w_move,
            int(hits), int(has_move.sum()))


class Progress:
    """A one-line progress bar on stderr, redrawn at most a few times a second."""

    def __init__(self, total, label, enabled):
        self.total, self.label, self.enabled = total, label, enabled
        self.start = self.drawn = time.monotonic()

    def update(self, done, text):
        now = time.monotonic()
        if not self.enabled or (now - self.drawn < 0.25 and done < self.total):
            return
        self.drawn = now
        share = done / max(1, self.total)
        eta = (now - self.start) * (1 - share) / max(share, 1e-9)
        bar = "#" * int(share * 30)
        sys.stderr.write("\r%s [%-30s] %3d%% %s eta %ds  " %
                         (self.label, bar, share * 100, text, eta))
        if done >= self.total:
            sys.stderr.write("\n")
        sys.stderr.flush()


class Trainer:
    def __init__(self, groups, training, validation, options, log=print):
        self.groups, self.options, self.log = groups, options, log
        torch.manual_seed(options.seed)
        results = [g.results for g in groups]
        values = [g.values for g in groups]
        fit = [(v[ix], r[ix], g.weights[ix])
               for g, v, r, ix in zip(groups, values, results, training)]
        v, r, w = (np.concatenate(parts) for parts in zip(*fit))
        known = ~np.isnan(v)
        self.scale = fit_value_scale(v[known], r[known], w[known]) if known.any() else 600.0
        self.targets = [value_targets(r_, v_, self.scale, options.result_weight)
                        for r_, v_ in zip(results, values)]
        self.train_batches = Batches(groups, training, options.batch)
        self.val_batches = Batches(groups, validation, options.batch)
        self.model = PatternNet(options.seed)
        self.optimizer = torch.optim.AdamW(self.model.parameters(), lr=options.lr,
                                           weight_decay=getattr(options, "weight_decay", 0.0))
        self.epoch, self.best, self.best_state, self.history = 0, math.inf, None, []

    def learning_rate(self, epoch):
        """Cosine from the given rate down to a twentieth over the run."""
        t = epoch / max(1, self.options.epochs)
        return self.options.lr * (0.05 + 0.95 * 0.5 * (1 + math.cos(math.pi * t)))

    def run_epoch(self, progress=True):
        self.model.train()
        for group in self.optimizer.param_groups:
            group["lr"] = self.learning_rate(self.epoch)
        batches = self.train_batches.epoch(self.options.seed, self.epoch)
        bar = Progress(len(batches), "epoch %d/%d" % (self.epoch + 1, self.options.epochs),
                       progress)
        total, count, start = 0.0, 0, time.monotonic()
        for done, (g, ix) in enumerate(batches, 1):
            keys, target, moves, weights = batch_tensors(self.groups[g], ix, self.targets[g])
            value_loss, policy_loss, _, _ = losses(self.model, keys, target, moves, weights)
            loss = value_loss + self.options.policy_weight * policy_loss
            self.optimizer.zero_grad()
            loss.backward()
            self.optimizer.step()
            self.model.clip()
            total, count = total + float(value_loss) * len(ix), count + len(ix)
            rate = count / max(1e-9, time.monotonic() - start)
            bar.update(done, "value %.4f %.0f pos/s" % (total / count, rate))
        self.epoch += 1
        return total / max(1, count)

    @torch.no_grad()
    def evaluate(self, batches=None):
        """(value loss, policy loss, policy accuracy) over the validation positions."""
        self.model.eval()
        batches = batches or self.val_batches
        v_sum = p_sum = w_sum = wm_sum = 0.0
        hits = moves_seen = 0
        for g, ix in batches.epoch(self.options.seed, 0, shuffle=False):
            keys, target, moves, weights = batch_tensors(self.groups[g], ix, self.targets[g])
            value_loss, policy_loss, h, m = losses(self.model, keys, target, moves, weights)
            w = float(weights.sum())
            wm = float((weights * (moves >= 0)).sum())
            v_sum, w_sum = v_sum + float(value_loss) * w, w_sum + w
            p_sum, wm_sum = p_sum + float(policy_loss) * wm, wm_sum + wm
            hits, moves_seen = hits + h, moves_seen + m
        return (v_sum / max(w_sum, 1e-9), p_sum / max(wm_sum, 1e-9), hits / max(1, moves_seen))

    def search_value_loss(self):
        """The validation value loss of the search's own value through the fitted scale: what the
        network's value loss reads against."""
        total = weight = 0.0
        for g, ix in enumerate(self.val_batches.indices):
            v, t, w = self.groups[g].values[ix], self.targets[g][ix], self.groups[g].weights[ix]
            known = ~np.isnan(v)
            p = np.clip(1 / (1 + np.exp(-v[known] / self.scale)), 1e-7, 1 - 1e-7)
            bce = -(t[known] * np.log(p) + (1 - t[known]) * np.log(1 - p))
            total, weight = total + float(np.sum(bce * w[known])), weight + float(np.sum(w[known]))
        return total / max(weight, 1e-9)

    def state(self):
        return {"model": self.model.state_dict(), "optimizer": self.optimizer.state_dict(),
                "epoch": self.epoch, "best": self.best, "best_state": self.best_state,
                "scale": self.scale, "history": self.history}

    def save(self, directory):
        os.makedirs(directory, exist_ok=True)
        path = os.path.join(directory, CHECKPOINT_NAME)
        torch.save(self.state(), path + ".tmp")
        os.replace(path + ".tmp", path)

    def load(self, directory):
        """Resumes from the directory's checkpoint; False when there is none."""
        path = os.path.join(directory, CHECKPOINT_NAME)
        if not os.path.exists(path):
            return False
        state = torch.load(path)
        self.model.load_state_dict(state["model"])
        self.optimizer.load_state_dict(state["optimizer"])
        self.epoch, self.best, self.best_state = state["epoch"], state["best"], state["best_state"]
        self.scale, self.history = state["scale"], state["history"]
        return True

    def train(self, checkpoint=None, progress=True, until=None):
        """Runs the remaining epochs (up to the epoch until, as an interrupted run does), then
        keeps the model of the best validation value loss."""
        while self.epoch < min(self.options.epochs, until or self.options.epochs):
            start = time.monotonic()
            train_loss = self.run_epoch(progress)
            val_value, val_policy, accuracy = self.evaluate()
            seconds = time.monotonic() - start
            self.history.append({"epoch": self.epoch, "train_value": train_loss,
                                 "val_value": val_value, "val_policy": val_policy,
                                 "accuracy": accuracy, "seconds": seconds})
            if val_value < self.best or self.best_state is None:
                self.best = val_value
                self.best_state = {k: v.clone() for k, v in self.model.state_dict().items()}
            self.log("epoch %d: train value %.4f, val value %.4f, val policy %.3f, "
                     "policy accuracy %.1f%%, %.0f s" % (self.epoch, train_loss, val_value,
                                                         val_policy, 100 * accuracy, seconds))
            if checkpoint:
                self.save(checkpoint)
        if self.best_state is not None:
            self.model.load_state_dict(self.best_state)
        return self.model
