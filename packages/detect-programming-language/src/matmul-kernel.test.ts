import * as tf from "@tensorflow/tfjs-core";
import "@tensorflow/tfjs-backend-cpu";
import { beforeAll, expect, it } from "vitest";
import { installSparseMatMul } from "./matmul-kernel";

// A small deterministic generator, so a failure can be run again.
let seed = 7;
const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32) * 2 - 1;
const matrix = (rows: number, columns: number, zeroShare: number) =>
  tf.tensor2d(Float32Array.from({ length: rows * columns }, () => (Math.abs(random()) < zeroShare ? 0 : Math.round(random() * 1e4) / 7)), [rows, columns]);

const CASES: [string, tf.Tensor2D, tf.Tensor2D, boolean][] = [];
beforeAll(async () => {
  await tf.setBackend("cpu");
  CASES.push(
    ["a bag of counts times a table", matrix(1, 5000, 0.9), matrix(5000, 70, 0), false],
    ["a batch of bags", matrix(3, 5000, 0.95), matrix(5000, 54, 0), false],
    ["dense rows, a shared size no multiple of the block", matrix(2, 70, 0), matrix(70, 512, 0), false],
    ["an all-zero row", matrix(1, 512, 1.1), matrix(512, 32, 0), false],
    ["a transposed right side (the back end's own loop)", matrix(2, 33, 0.5), matrix(17, 33, 0), true],
  );
});

it("gives the back end's own products to the last bit", async () => {
  const products = () => CASES.map(([, a, b, transposeB]) => tf.matMul(a, b, false, transposeB).dataSync().slice());
  const stock = products();
  installSparseMatMul();
  const own = products();
  CASES.forEach(([name], i) => {
    expect(new Uint32Array(own[i]!.buffer), name).toEqual(new Uint32Array(stock[i]!.buffer));
  });
});

it("leaves a product with a non-finite right side to the back end's loop", () => {
  installSparseMatMul();
  const product = tf.matMul(tf.tensor2d([[0, 1]]), tf.tensor2d([[Infinity], [2]])).dataSync();
  expect(Number.isNaN(product[0])).toBe(true);
});
