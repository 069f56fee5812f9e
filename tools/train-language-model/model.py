"""The wide-and-deep classifier over bigram buckets, trained with numpy.

Deep part: mean of the buckets' embedding rows (5000 x 70), dense 70 -> 512 (ReLU), 512 -> 32
(ReLU), 32 -> labels. Wide part: sum of the buckets' weight rows (5000 x labels) plus a bias.
The class probabilities are the softmax of the two parts' sum.
"""

import numpy as np

from features import NUM_BUCKETS

EMBEDDING = 70
HIDDEN = (512, 32)


def bag(bucket_lists) -> tuple[np.ndarray, np.ndarray]:
    """Bucket counts (one row per text) and each text's bigram count."""
    rows = len(bucket_lists)
    lengths = np.array([len(ids) for ids in bucket_lists], dtype=np.int64)
    if not lengths.sum():
        return np.zeros((rows, NUM_BUCKETS), np.float32), lengths.astype(np.float32)
    flat = np.concatenate([np.asarray(ids, np.int64) for ids in bucket_lists]) + np.repeat(np.arange(rows) * NUM_BUCKETS, lengths)
    counts = np.bincount(flat, minlength=rows * NUM_BUCKETS).astype(np.float32).reshape(rows, NUM_BUCKETS)
    return counts, lengths.astype(np.float32)


def init_params(labels: int, rng: np.random.Generator) -> dict[str, np.ndarray]:
    def glorot(n_in, n_out):
        limit = np.sqrt(6.0 / (n_in + n_out))
        return rng.uniform(-limit, limit, (n_in, n_out)).astype(np.float32)

    return {
        "embedding": rng.normal(0, 0.1, (NUM_BUCKETS, EMBEDDING)).astype(np.float32),
        "dense1_w": glorot(EMBEDDING, HIDDEN[0]),
        "dense1_b": np.zeros(HIDDEN[0], np.float32),
        "dense2_w": glorot(HIDDEN[0], HIDDEN[1]),
        "dense2_b": np.zeros(HIDDEN[1], np.float32),
        "dense3_w": glorot(HIDDEN[1], labels),
        "dense3_b": np.zeros(labels, np.float32),
        "wide_w": np.zeros((NUM_BUCKETS, labels), np.float32),
        "wide_b": np.zeros(labels, np.float32),
    }


def forward(p, counts, lengths, keep=False):
    mean = counts @ p["embedding"] / np.maximum(lengths, 1.0)[:, None]
    z1 = mean @ p["dense1_w"] + p["dense1_b"]
    h1 = np.maximum(z1, 0)
    z2 = h1 @ p["dense2_w"] + p["dense2_b"]
    h2 = np.maximum(z2, 0)
    logits = h2 @ p["dense3_w"] + p["dense3_b"] + counts @ p["wide_w"] + p["wide_b"]
    logits -= logits.max(axis=1, keepdims=True)
    probs = np.exp(logits)
    probs /= probs.sum(axis=1, keepdims=True)
    if keep:
        return probs, (mean, z1, h1, z2, h2)
    return probs


def gradients(p, counts, lengths, targets, wide_l2):
    probs, (mean, z1, h1, z2, h2) = forward(p, counts, lengths, keep=True)
    n = counts.shape[0]
    d_logits = probs.copy()
    d_logits[np.arange(n), targets] -= 1.0
    d_logits /= n
    g = {
        "dense3_w": h2.T @ d_logits,
        "dense3_b": d_logits.sum(0),
        "wide_w": counts.T @ d_logits + wide_l2 * p["wide_w"],
        "wide_b": d_logits.sum(0),
    }
    d_h2 = (d_logits @ p["dense3_w"].T) * (z2 > 0)
    g["dense2_w"] = h1.T @ d_h2
    g["dense2_b"] = d_h2.sum(0)
    d_h1 = (d_h2 @ p["dense2_w"].T) * (z1 > 0)
    g["dense1_w"] = mean.T @ d_h1
    g["dense1_b"] = d_h1.sum(0)
    d_mean = d_h1 @ p["dense1_w"].T
    g["embedding"] = counts.T @ (d_mean / np.maximum(lengths, 1.0)[:, None])
    loss = -np.log(probs[np.arange(n), targets] + 1e-9).mean()
    return g, loss


def train(bucket_lists, targets, labels, epochs, seed, batch=64, lr=0.002, wide_l2=1e-4, log=print, dropout=0.0, crop=0.0, schedule="exp"):
    """Adam over mini-batches. `crop` is the share of texts that a batch shortens to a random run
    of their bigrams (a quarter of them at least, as a shorter paste); `dropout` leaves out that
    share of a text's bigrams at random in each batch, so that no few bigrams of one project decide
    a label; `schedule` "exp" lowers the rate by a quarter each epoch, "cosine" warms it up (over
    300 batches, or a tenth of all when fewer) and lets it fall along a half cosine to zero."""
    rng = np.random.default_rng(seed)
    p = init_params(labels, rng)
    m = {k: np.zeros_like(v) for k, v in p.items()}
    v = {k: np.zeros_like(v) for k, v in p.items()}
    targets = np.asarray(targets)
    step, steps = 0, epochs * -(-len(bucket_lists) // batch)
    warm_up = max(1, min(300, steps // 10))
    for epoch in range(epochs):
        order = rng.permutation(len(bucket_lists))
        total = 0.0
        for start in range(0, len(order), batch):
            idx = order[start : start + batch]
            chosen = [bucket_lists[i] for i in idx]
            if crop:
                chosen = [_crop(ids, rng) if len(ids) > 40 and rng.random() < crop else ids for ids in chosen]
            counts, lengths = bag(chosen)
            if dropout:
                counts = rng.binomial(counts.astype(np.int64), 1.0 - dropout).astype(np.float32)
                lengths = counts.sum(axis=1)
            g, loss = gradients(p, counts, lengths, targets[idx], wide_l2)
            total += loss * len(idx)
            step += 1
            if schedule == "cosine":
                rate = lr * min(1.0, step / warm_up) * 0.5 * (1 + np.cos(np.pi * step / steps))
            else:
                rate = lr * 0.75**epoch
            for k in p:
                m[k] = 0.9 * m[k] + 0.1 * g[k]
                v[k] = 0.999 * v[k] + 0.001 * g[k] ** 2
                m_hat = m[k] / (1 - 0.9**step)
                v_hat = v[k] / (1 - 0.999**step)
                p[k] -= rate * m_hat / (np.sqrt(v_hat) + 1e-8)
        log(f"epoch {epoch + 1}/{epochs}: loss {total / max(len(order), 1):.4f}")
    return p


def _crop(ids: np.ndarray, rng: np.random.Generator) -> np.ndarray:
    size = int(rng.integers(max(20, len(ids) // 4), len(ids) + 1))
    start = int(rng.integers(0, len(ids) - size + 1))
    return ids[start : start + size]


def quantise(values: np.ndarray) -> tuple[np.ndarray, float, float]:
    """One unsigned byte per value: value = minimum + scale * byte."""
    lo, hi = float(values.min()), float(values.max())
    scale = (hi - lo) / 255.0 if hi > lo else 1.0
    q = np.clip(np.round((values - lo) / scale), 0, 255).astype(np.uint8)
    return q, lo, scale


def dequantise(q: np.ndarray, lo: float, scale: float) -> np.ndarray:
    return (lo + scale * q.astype(np.float32)).astype(np.float32)


def predict(p, bucket_lists, chunk=256) -> np.ndarray:
    out = []
    for start in range(0, len(bucket_lists), chunk):
        counts, lengths = bag(bucket_lists[start : start + chunk])
        out.append(forward(p, counts, lengths))
    return np.concatenate(out) if out else np.zeros((0, p["wide_b"].size), np.float32)
