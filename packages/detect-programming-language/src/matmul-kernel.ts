import { BatchMatMul, getKernel, type KernelFunc, registerKernel, type TensorInfo, unregisterKernel } from "@tensorflow/tfjs-core";
import type { MathBackendCPU } from "@tensorflow/tfjs-backend-cpu";

type Values = Float32Array;

const finite = new WeakMap<Values, boolean>();
const allFinite = (values: Values): boolean => {
  let known = finite.get(values);
  if (known === undefined) {
    known = values.every(Number.isFinite);
    finite.set(values, known);
  }
  return known;
};

/**
 * The CPU back end's matrix product for two plain float matrices, with the same arithmetic as
 * its own kernel (per block of `blockSize` shared indices a sum in double precision, added to
 * the 32-bit result in block order) but skipping the zero entries of the left matrix, whose
 * products add nothing to those sums while the right matrix is finite. The bag of bucket counts
 * is mostly zeros, and the back end's generic loop is slow in the web view's engine.
 */
export function sparseMatMul(a: Values, b: Values, rows: number, shared: number, columns: number, blockSize: number): Values {
  const result = new Float32Array(rows * columns);
  const sums = new Float64Array(columns);
  for (let i = 0; i < rows; i++) {
    const aRow = i * shared;
    const out = i * columns;
    for (let k0 = 0; k0 < shared; k0 += blockSize) {
      const kEnd = Math.min(k0 + blockSize, shared);
      let touched = false;
      for (let k = k0; k < kEnd; k++) {
        const x = a[aRow + k]!;
        if (x === 0) continue;
        if (!touched) {
          sums.fill(0);
          touched = true;
        }
        const bRow = k * columns;
        for (let j = 0; j < columns; j++) sums[j]! += x * b[bRow + j]!;
      }
      if (touched) for (let j = 0; j < columns; j++) result[out + j]! += sums[j]!;
    }
  }
  return result;
}

let installed = false;

/** Puts `sparseMatMul` in place of the CPU back end's matrix product where it applies. */
export function installSparseMatMul(): void {
  const stock = getKernel(BatchMatMul, "cpu");
  if (installed || !stock) return;
  installed = true;
  const fallback = stock.kernelFunc;
  const kernelFunc: KernelFunc = (args) => {
    const { a, b } = args.inputs as { a: TensorInfo; b: TensorInfo };
    const { transposeA, transposeB } = args.attrs as { transposeA: boolean; transposeB: boolean };
    const backend = args.backend as MathBackendCPU;
    if (transposeA || transposeB || a.shape.length !== 2 || b.shape.length !== 2 || a.dtype !== "float32" || b.dtype !== "float32") {
      return fallback(args);
    }
    const aValues = backend.data.get(a.dataId)!.values as Values;
    const bValues = backend.data.get(b.dataId)!.values as Values;
    if (!(aValues instanceof Float32Array) || !(bValues instanceof Float32Array) || !allFinite(bValues)) return fallback(args);
    const [rows, shared] = a.shape as [number, number];
    const columns = b.shape[1]!;
    const values = sparseMatMul(aValues, bValues, rows, shared, columns, backend.blockSize);
    return backend.makeTensorInfo([rows, columns], "float32", values);
  };
  unregisterKernel(BatchMatMul, "cpu");
  registerKernel({ ...stock, kernelFunc });
}
