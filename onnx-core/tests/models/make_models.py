#!/usr/bin/env python3
"""Writes the small ONNX models the onnx_core tests load.

identity_stems.onnx  mix [1,2,T] -> stems [1,4,2,T]; row 0 is the input, rows 1-3 are zero
renamed_io.onnx      audio [1,2,T] -> separated [1,1,2,T] (= audio), copy [1,2,T] (= audio)
wrong_shape.onnx     mix [1,2,T] -> stems [1,2,T] (= mix)
slow_chain.onnx      mix [1,2,T] -> stems like identity_stems, after a Loop of 512x512
                     MatMuls that depends on the input, so a run takes long enough to
                     be terminated while it is inside the library
stems_second.onnx    mix [1,2,T] -> copy [1,2,T] (= mix), then stems like identity_stems
short_stems.onnx     mix [1,2,T] -> stems like identity_stems, cut to the first 1000 frames
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_operatorsetid("", 13)]
SLOW_TRIPS = 300_000  # about a minute of MatMuls on 8 cores
SLOW_SIZE = 512


def save(graph, path):
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="tamborix-tests")
    model.ir_version = 7
    onnx.checker.check_model(model)
    tmp = path + ".part"
    onnx.save(model, tmp)
    os.replace(tmp, path)


def f32(name, dims):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, dims)


def stem_nodes(source, out):
    """Unsqueeze the [1,2,T] source to [1,1,2,T] and spread it to four rows."""
    axes = numpy_helper.from_array(np.array([1], dtype=np.int64), "axes")
    rows = numpy_helper.from_array(np.array([1, 0, 0, 0], dtype=np.float32).reshape(1, 4, 1, 1), "rows")
    nodes = [
        helper.make_node("Unsqueeze", [source, "axes"], ["spread"]),
        helper.make_node("Mul", ["spread", "rows"], [out]),
    ]
    return nodes, [axes, rows]


def identity_stems(path):
    nodes, inits = stem_nodes("mix", "stems")
    graph = helper.make_graph(nodes, "identity_stems", [f32("mix", [1, 2, "T"])],
                              [f32("stems", [1, 4, 2, "T"])], inits)
    save(graph, path)


def renamed_io(path):
    axes = numpy_helper.from_array(np.array([1], dtype=np.int64), "axes")
    nodes = [
        helper.make_node("Unsqueeze", ["audio", "axes"], ["separated"]),
        helper.make_node("Identity", ["audio"], ["copy"]),
    ]
    graph = helper.make_graph(nodes, "renamed_io", [f32("audio", [1, 2, "T"])],
                              [f32("separated", [1, 1, 2, "T"]), f32("copy", [1, 2, "T"])], [axes])
    save(graph, path)


def wrong_shape(path):
    graph = helper.make_graph([helper.make_node("Identity", ["mix"], ["stems"])], "wrong_shape",
                              [f32("mix", [1, 2, "T"])], [f32("stems", [1, 2, "T"])])
    save(graph, path)


def slow_chain(path):
    rng = np.random.default_rng(7)
    n = SLOW_SIZE
    start = numpy_helper.from_array(rng.random((n, n), dtype=np.float32), "start")
    # A permutation keeps the values bounded however many times it is applied.
    perm = np.zeros((n, n), dtype=np.float32)
    perm[np.arange(n), rng.permutation(n)] = 1.0
    weight = numpy_helper.from_array(perm, "weight")
    zero = numpy_helper.from_array(np.array(0.0, dtype=np.float32), "zero")
    trips = numpy_helper.from_array(np.array(SLOW_TRIPS, dtype=np.int64), "trips")
    keep_going = numpy_helper.from_array(np.array(True), "keep_going")
    body = helper.make_graph(
        [
            helper.make_node("MatMul", ["m_in", "weight"], ["m_out"]),
            helper.make_node("Identity", ["cond_in"], ["cond_out"]),
        ],
        "slow_body",
        [
            helper.make_tensor_value_info("iteration", TensorProto.INT64, []),
            helper.make_tensor_value_info("cond_in", TensorProto.BOOL, []),
            f32("m_in", [n, n]),
        ],
        [helper.make_tensor_value_info("cond_out", TensorProto.BOOL, []), f32("m_out", [n, n])],
    )
    nodes = [
        # Tie the loop to the input so nothing can be folded ahead of a run.
        helper.make_node("ReduceSum", ["mix"], ["total"], keepdims=0),
        helper.make_node("Mul", ["total", "zero"], ["nothing"]),
        helper.make_node("Add", ["start", "nothing"], ["m0"]),
        helper.make_node("Loop", ["trips", "keep_going", "m0"], ["m_last"], body=body),
        helper.make_node("ReduceSum", ["m_last"], ["chain_sum"], keepdims=0),
        helper.make_node("Mul", ["chain_sum", "zero"], ["chain_zero"]),
        helper.make_node("Add", ["mix", "chain_zero"], ["tied"]),
    ]
    spread, inits = stem_nodes("tied", "stems")
    graph = helper.make_graph(nodes + spread, "slow_chain", [f32("mix", [1, 2, "T"])],
                              [f32("stems", [1, 4, 2, "T"])],
                              [start, weight, zero, trips, keep_going] + inits)
    save(graph, path)


def stems_second(path):
    nodes, inits = stem_nodes("mix", "stems")
    nodes.append(helper.make_node("Identity", ["mix"], ["copy"]))
    graph = helper.make_graph(nodes, "stems_second", [f32("mix", [1, 2, "T"])],
                              [f32("copy", [1, 2, "T"]), f32("stems", [1, 4, 2, "T"])], inits)
    save(graph, path)


def short_stems(path):
    nodes, inits = stem_nodes("mix", "full")
    cut = [numpy_helper.from_array(np.array([v], dtype=np.int64), name)
           for name, v in (("cut_starts", 0), ("cut_ends", 1000), ("cut_axes", 3))]
    nodes.append(helper.make_node("Slice", ["full", "cut_starts", "cut_ends", "cut_axes"], ["stems"]))
    graph = helper.make_graph(nodes, "short_stems", [f32("mix", [1, 2, "T"])],
                              [f32("stems", [1, 4, 2, "S"])], inits + cut)
    save(graph, path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    identity_stems(os.path.join(out, "identity_stems.onnx"))
    renamed_io(os.path.join(out, "renamed_io.onnx"))
    wrong_shape(os.path.join(out, "wrong_shape.onnx"))
    slow_chain(os.path.join(out, "slow_chain.onnx"))
    stems_second(os.path.join(out, "stems_second.onnx"))
    short_stems(os.path.join(out, "short_stems.onnx"))


if __name__ == "__main__":
    main()
