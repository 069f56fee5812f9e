"""Writes the trained classifier as a graph model: its description and one weight blob.

Every constant of the graph is a weight of the manifest, in the order given here: 32-bit
integers little-endian, strings as a little-endian length and their bytes, float tensors
quantised to one byte per value with their minimum and scale.
"""

import base64
import json
import struct

import numpy as np

from features import MAX_BIGRAMS, NUM_BUCKETS
from model import quantise

PRODUCER = "quendelworth train-language-model"


def _b64(text: str) -> str:
    return base64.b64encode(text.encode("utf-8")).decode("ascii")


def _dims(shape):
    return {"dim": [{"size": str(d)} for d in shape]} if shape else {}


class Graph:
    def __init__(self):
        self.nodes = []
        self.specs = []
        self.chunks = []

    def node(self, name, op, inputs=(), **attr):
        self.nodes.append({"name": name, "op": op, "input": list(inputs), "attr": attr})
        return name

    def const(self, name, value, dtype):
        """A constant; a float tensor may come already quantised, as a Quantised."""
        quantised = value if isinstance(value, Quantised) else None
        value = quantised[0] if quantised else np.asarray(value)
        tf_type = {"float32": "DT_FLOAT", "int32": "DT_INT32", "string": "DT_STRING"}[dtype]
        self.node(
            name,
            "Const",
            value={"tensor": {"dtype": tf_type, "tensorShape": _dims(value.shape)}},
            dtype={"type": tf_type},
        )
        spec = {"name": name, "shape": list(value.shape), "dtype": dtype}
        if dtype == "float32":
            q, lo, scale = quantised or quantise(value.astype(np.float32))
            spec["quantization"] = {"dtype": "uint8", "min": lo, "scale": scale}
            self.chunks.append(q.tobytes())
        elif dtype == "int32":
            self.chunks.append(value.astype("<i4").tobytes())
        else:
            for item in value.reshape(-1):
                raw = str(item).encode("utf-8")
                self.chunks.append(struct.pack("<I", len(raw)) + raw)
        self.specs.append(spec)
        return name


class Quantised(tuple):
    """(bytes as uint8 array, minimum, scale) of a float tensor, written as they are."""


PARAM_NAMES = {"embedding": "embedding", "wide/kernel": "wide_w", "wide/bias": "wide_b"}
for _i in (1, 2, 3):
    PARAM_NAMES.update({f"dense{_i}/kernel": f"dense{_i}_w", f"dense{_i}/bias": f"dense{_i}_b"})


def read_package(folder: str) -> dict:
    """The quantised weights of a package's model.json and weights.ts, by parameter name."""
    import os
    import re

    with open(os.path.join(folder, "model.json"), encoding="utf-8") as f:
        model_json = json.load(f)
    with open(os.path.join(folder, "weights.ts"), encoding="ascii") as f:
        blob = base64.b64decode(re.search(r'"([A-Za-z0-9+/=]+)"', f.read()).group(1))
    params, at = {}, 0
    for spec in (w for group in model_json["weightsManifest"] for w in group["weights"]):
        count = int(np.prod(spec["shape"])) if spec["shape"] else 1
        if spec["dtype"] == "string":
            for _ in range(count):
                at += 4 + struct.unpack_from("<I", blob, at)[0]
            continue
        size = count if "quantization" in spec else 4 * count
        raw = blob[at : at + size]
        at += size
        if spec["name"] in PARAM_NAMES:
            q = np.frombuffer(raw, np.uint8).reshape(spec["shape"])
            params[PARAM_NAMES[spec["name"]]] = Quantised((q, spec["quantization"]["min"], spec["quantization"]["scale"]))
    return params


def T(dtype):
    return {"type": dtype}


def build(params: dict, labels: list[str]) -> tuple[dict, bytes]:
    """The graph description (weights manifest included) and the weight bytes."""
    g = Graph()
    g.node("inputs", "Placeholder", dtype=T("DT_STRING"), shape={"shape": _dims([-1])})
    # Bytes of each input string, then their row splits.
    g.const("empty_string", "", "string")
    g.node("bytes", "StringSplit", ["inputs", "empty_string"], skip_empty={"b": True})
    g.const("zero", 0, "int32")
    g.const("one", 1, "int32")
    g.node("byte_rows", "GatherV2", ["bytes", "zero", "one"], Tparams=T("DT_INT32"), Tindices=T("DT_INT32"), batch_dims={"i": "0"})
    g.node("batch_size", "Shape", ["inputs"], T=T("DT_STRING"), out_type=T("DT_INT32"))
    g.const("no_weights", np.zeros(0, np.int32), "int32")
    g.node("bytes_per_row", "Bincount", ["byte_rows", "batch_size", "no_weights"], T=T("DT_INT32"))
    g.node("byte_ends", "Cumsum", ["bytes_per_row", "zero"], T=T("DT_INT32"), exclusive={"b": False}, reverse={"b": False})
    g.const("zero_list", np.zeros(1, np.int32), "int32")
    g.node("byte_splits", "ConcatV2", ["zero_list", "byte_ends", "zero"], T=T("DT_INT32"), N={"i": "2"})
    # Bigrams "<byte> <byte>".
    g.node(
        "bigrams", "StringNGrams", ["bytes:1", "byte_splits"],
        separator={"s": _b64(" ")}, ngram_widths={"list": {"i": ["2"]}}, left_pad={"s": ""}, right_pad={"s": ""},
        pad_width={"i": "0"}, preserve_short_sequences={"b": False}, Tsplits=T("DT_INT32"),
    )
    g.node("bucket_ids", "StringToHashBucketFast", ["bigrams"], num_buckets={"i": str(NUM_BUCKETS)})
    # The row of each bigram and its place in that row; only the first MAX_BIGRAMS of a row count.
    g.const("begin_1", [1], "int32")
    g.const("end_0", [0], "int32")
    g.const("begin_0", [0], "int32")
    g.const("stride_1", [1], "int32")
    slice_attrs = dict(T=T("DT_INT32"), Index=T("DT_INT32"), ellipsis_mask={"i": "0"}, new_axis_mask={"i": "0"}, shrink_axis_mask={"i": "0"})
    g.node("split_ends", "StridedSlice", ["bigrams:1", "begin_1", "end_0", "stride_1"], begin_mask={"i": "0"}, end_mask={"i": "1"}, **slice_attrs)
    g.node("bigram_total", "Size", ["bigrams"], T=T("DT_STRING"), out_type=T("DT_INT32"))
    g.node("bigram_index", "Range", ["zero", "bigram_total", "one"], Tidx=T("DT_INT32"))
    g.node("split_ends_row", "ExpandDims", ["split_ends", "zero"], T=T("DT_INT32"), Tdim=T("DT_INT32"))
    g.node("bigram_index_row", "ExpandDims", ["bigram_index", "zero"], T=T("DT_INT32"), Tdim=T("DT_INT32"))
    g.node("bigram_rows_row", "UpperBound", ["split_ends_row", "bigram_index_row"], T=T("DT_INT32"), out_type=T("DT_INT32"))
    g.node("bigram_rows", "Squeeze", ["bigram_rows_row"], T=T("DT_INT32"), squeeze_dims={"list": {"i": ["0"]}})
    g.node("row_starts", "GatherV2", ["bigrams:1", "bigram_rows", "zero"], Tparams=T("DT_INT32"), Tindices=T("DT_INT32"), batch_dims={"i": "0"})
    g.node("place_in_row", "Sub", ["bigram_index", "row_starts"], T=T("DT_INT32"))
    g.const("max_bigrams", MAX_BIGRAMS, "int32")
    g.node("is_kept", "Less", ["place_in_row", "max_bigrams"], T=T("DT_INT32"))
    g.node("kept_weight", "Cast", ["is_kept"], SrcT=T("DT_BOOL"), DstT=T("DT_FLOAT"))
    g.const("num_buckets", NUM_BUCKETS, "int32")
    g.node("row_offsets", "Mul", ["bigram_rows", "num_buckets"], T=T("DT_INT32"))
    g.node("cells", "AddV2", ["row_offsets", "bucket_ids"], T=T("DT_INT32"))
    g.node("cell_total", "Mul", ["batch_size", "num_buckets"], T=T("DT_INT32"))
    g.node("cell_counts", "Bincount", ["cells", "cell_total", "kept_weight"], T=T("DT_FLOAT"))
    g.const("bag_shape", np.array([-1, NUM_BUCKETS], np.int32), "int32")
    g.node("bucket_counts", "Reshape", ["cell_counts", "bag_shape"], T=T("DT_FLOAT"), Tshape=T("DT_INT32"))
    # Everything after this point reads only the bag of counts, so a caller that computes the counts
    # itself can feed "bucket_counts" and skip the string operations above.
    g.node("kept_float", "Sum", ["bucket_counts", "one"], T=T("DT_FLOAT"), Tidx=T("DT_INT32"), keep_dims={"b": True})
    g.node("bag_size", "Shape", ["bucket_counts"], T=T("DT_FLOAT"), out_type=T("DT_INT32"))
    g.node("bag_rows", "StridedSlice", ["bag_size", "begin_0", "begin_1", "stride_1"], begin_mask={"i": "0"}, end_mask={"i": "0"}, **slice_attrs)
    # Deep part: mean embedding, then three dense layers.
    g.const("embedding", params["embedding"], "float32")
    g.node("embedding_sum", "MatMul", ["bucket_counts", "embedding"], T=T("DT_FLOAT"), transpose_a={"b": False}, transpose_b={"b": False})
    g.const("one_float", np.float32(1.0), "float32")
    g.node("divisor", "Maximum", ["kept_float", "one_float"], T=T("DT_FLOAT"))
    g.node("embedding_mean", "RealDiv", ["embedding_sum", "divisor"], T=T("DT_FLOAT"))
    layer_in = "embedding_mean"
    for i, act in ((1, True), (2, True), (3, False)):
        w = g.const(f"dense{i}/kernel", params[f"dense{i}_w"], "float32")
        b = g.const(f"dense{i}/bias", params[f"dense{i}_b"], "float32")
        g.node(f"dense{i}/matmul", "MatMul", [layer_in, w], T=T("DT_FLOAT"), transpose_a={"b": False}, transpose_b={"b": False})
        g.node(f"dense{i}/add", "BiasAdd", [f"dense{i}/matmul", b], T=T("DT_FLOAT"), data_format={"s": _b64("NHWC")})
        layer_in = g.node(f"dense{i}/relu", "Relu", [f"dense{i}/add"], T=T("DT_FLOAT")) if act else f"dense{i}/add"
    # Wide part: sum of the buckets' rows.
    g.const("wide/kernel", params["wide_w"], "float32")
    g.const("wide/bias", params["wide_b"], "float32")
    g.node("wide/matmul", "MatMul", ["bucket_counts", "wide/kernel"], T=T("DT_FLOAT"), transpose_a={"b": False}, transpose_b={"b": False})
    g.node("wide/add", "BiasAdd", ["wide/matmul", "wide/bias"], T=T("DT_FLOAT"), data_format={"s": _b64("NHWC")})
    g.node("logits", "AddV2", [layer_in, "wide/add"], T=T("DT_FLOAT"))
    g.node("probabilities", "Softmax", ["logits"], T=T("DT_FLOAT"))
    # The label list, once per input.
    g.const("label_names", np.array([labels]), "string")
    g.node("label_multiples", "ConcatV2", ["bag_rows", "begin_1", "zero"], T=T("DT_INT32"), N={"i": "2"})
    g.node("labels", "Tile", ["label_names", "label_multiples"], T=T("DT_STRING"), Tmultiples=T("DT_INT32"))

    n = len(labels)
    model_json = {
        "format": "graph-model",
        "generatedBy": PRODUCER,
        "convertedBy": PRODUCER,
        "modelTopology": {"node": g.nodes, "library": {}, "versions": {"producer": 1}},
        "weightsManifest": [{"paths": ["weights.bin"], "weights": g.specs}],
        "signature": {
            "inputs": {"inputs": {"name": "inputs:0", "dtype": "DT_STRING", "tensorShape": _dims([-1])}},
            "outputs": {
                "probabilities": {"name": "probabilities:0", "dtype": "DT_FLOAT", "tensorShape": _dims([-1, n])},
                "labels": {"name": "labels:0", "dtype": "DT_STRING", "tensorShape": _dims([-1, n])},
            },
        },
    }
    return model_json, b"".join(g.chunks)


HEADER = "// Written by tools/train-language-model/train.py; retrain instead of editing.\n"


def write_package_files(out_dir, model_json: dict, weights: bytes) -> None:
    import os

    with open(os.path.join(out_dir, "model.json"), "w", encoding="utf-8") as f:
        f.write(json.dumps(model_json, indent=1))
        f.write("\n")
    with open(os.path.join(out_dir, "weights.ts"), "w", encoding="ascii") as f:
        f.write(HEADER)
        f.write(f"// {len(weights)} bytes as standard base64.\n")
        f.write('export const weightsBase64 =\n  "')
        f.write(base64.b64encode(weights).decode("ascii"))
        f.write('";\n')
