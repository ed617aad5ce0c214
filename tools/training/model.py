# The float pattern network the trainer fits: a learned vector per feature key, summed over a
# cell's four lines and clamped, pooled over the board, then one clamped hidden layer to the value
# logit; the policy logit of an empty cell reads the cell's own clamped vector.
import numpy as np
import torch
import torch.nn.functional as nnf

from .features import NO_KEY, ZERO_KEYS
from .network_file import (B1_SCALE, E_SCALE, F, H, KEY_COUNT, OUT_SCALE, W1_SCALE, W2_SCALE,
                           WP_SCALE)

# Bounds kept after each step, so that the quantized sums fit their integers.
E_CLIP, W1_CLIP, W2_CLIP, B1_CLIP = 1.9, 4.0, 64.0, 7.9
POOL_DIVISOR = 16.0
# The padding row the absent keys read: always zero.
PAD = KEY_COUNT


def on_grid(x, scale):
    """x rounded to the engine's integer steps in the forward pass, unchanged in the backward
    one: the model trains as the engine computes, its float weights gathering the small steps."""
    return x + (torch.round(x * scale) / scale - x).detach()


class PatternNet(torch.nn.Module):
    def __init__(self, seed=0):
        super().__init__()
        g = torch.Generator().manual_seed(seed)
        # Small positive rows put most cells' clamped vectors inside (0, 1), where they learn.
        self.E = torch.nn.Parameter(torch.rand(KEY_COUNT + 1, F, generator=g) * 0.12 - 0.02)
        self.W1 = torch.nn.Parameter(torch.randn(H, F, generator=g) * (0.5 / F ** 0.5))
        self.b1 = torch.nn.Parameter(torch.full((H,), 0.5))
        self.w2 = torch.nn.Parameter(torch.randn(H, generator=g) * 0.5)
        self.b2 = torch.nn.Parameter(torch.zeros(()))
        self.wp = torch.nn.Parameter(torch.randn(F, generator=g) * 0.5)
        self.bp = torch.nn.Parameter(torch.zeros(()))
        mask = torch.ones(KEY_COUNT + 1, 1)
        for key in ZERO_KEYS + (PAD,):
            mask[key] = 0
        self.register_buffer("row_mask", mask)
        self.clip()

    def cells(self, keys):
        """Each cell's clamped vector a (batch x cells x F) from its keys (batch x cells x 4,
        int64, PAD for absent)."""
        b, c, _ = keys.shape
        rows = on_grid(self.E * self.row_mask, E_SCALE)
        h = nnf.embedding_bag(keys.reshape(b * c, 4), rows, mode="sum")
        return h.reshape(b, c, F).clamp(0, 1)

    def forward(self, keys):
        """(value logit per position, policy logit per cell) of a batch of keys."""
        a = self.cells(keys)
        pool = a.sum(dim=1) / POOL_DIVISOR
        W1, b1 = on_grid(self.W1, W1_SCALE), on_grid(self.b1, B1_SCALE)
        y = (pool @ W1.t() + b1).clamp(0, 1)
        w2, b2 = on_grid(self.w2, W2_SCALE), on_grid(self.b2, OUT_SCALE)
        wp, bp = on_grid(self.wp, WP_SCALE), on_grid(self.bp, OUT_SCALE)
        return y @ w2 + b2, a @ wp + bp

    @torch.no_grad()
    def clip(self):
        self.E.mul_(self.row_mask).clamp_(-E_CLIP, E_CLIP)
        self.W1.clamp_(-W1_CLIP, W1_CLIP)
        self.b1.clamp_(-B1_CLIP, B1_CLIP)
        self.w2.clamp_(-W2_CLIP, W2_CLIP)

    def arrays(self):
        """The float arrays the quantization reads (E without its padding row)."""
        with torch.no_grad():
            arrays = {name: getattr(self, name).detach().double().numpy().copy()
                      for name in ("E", "W1", "b1", "w2", "b2", "wp", "bp")}
        arrays["E"] = arrays["E"][:KEY_COUNT]
        return arrays


def torch_keys(keys):
    """int64 keys with the absent ones on the padding row."""
    keys = torch.as_tensor(np.asarray(keys, dtype=np.int64))
    return torch.where(keys == NO_KEY, torch.full_like(keys, PAD), keys)
