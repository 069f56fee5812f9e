import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import * as tf from "@tensorflow/tfjs-core";
import "@tensorflow/tfjs-backend-cpu";
import { loadGraphModel } from "@tensorflow/tfjs-converter";
import { afterAll, expect, it } from "vitest";
import { InMemoryIOHandler } from "./inmemory-io";
import { base64ToArrayBuffer } from "./utils";

const tool = resolve(import.meta.dirname, "../../../tools/train-language-model");
const python = process.env.PYTHON ?? (existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3");
const out = mkdtempSync(join(tmpdir(), "language-model-"));
afterAll(() => rmSync(out, { recursive: true, force: true }));

/** Runs Python lines against one of the script's modules with `arg` (JSON) and reads the JSON it prints. */
function callScript(module: string, prepare: string, print: string, arg: unknown): unknown {
  const script = ["import json, sys", "sys.dont_write_bytecode = True", `sys.path.insert(0, ${JSON.stringify(tool)})`, `import ${module}`, "arg = json.loads(sys.argv[1])", prepare, print];
  return JSON.parse(execFileSync(python, ["-c", script.join("\n"), JSON.stringify(arg)], { encoding: "utf8" }));
}

it("the training script turns a tiny corpus into model files the runtime runs", async () => {
  const log = execFileSync(python, [join(tool, "train.py"), "--corpus", join(tool, "tiny-corpus"), "--out", out, "--epochs", "6"], {
    encoding: "utf8",
  });
  expect(log).toMatch(/^py +\d+ +\d+\.\d%/m);
  expect(log).toMatch(/prose paragraphs turned into code: 0 of \d+/);

  const modelJson = JSON.parse(readFileSync(join(out, "model.json"), "utf8"));
  const weightsBase64 = /"([A-Za-z0-9+/=]+)"/.exec(readFileSync(join(out, "weights.ts"), "utf8"))![1]!;
  await tf.setBackend("cpu");
  const model = await loadGraphModel(new InMemoryIOHandler(modelJson, base64ToArrayBuffer(weightsBase64)));

  const texts = [
    "def mean(values):\n    if not values:\n        return 0\n    return sum(values) / len(values)\n",
    "SELECT name, COUNT(*) AS total FROM orders WHERE total > 5 GROUP BY name ORDER BY total DESC;",
    '{\n  "id": 7,\n  "title": "Seventh",\n  "done": false,\n  "tags": ["x", "y"]\n}',
  ];
  const [probabilities, labels] = model.execute(tf.tensor(texts, [texts.length], "string")) as tf.Tensor[];
  expect(probabilities!.shape).toEqual([3, 54]);
  const names = (await labels!.array()) as unknown as string[][];
  const best = (await tf.argMax(probabilities!, 1).array()) as number[];
  expect(best.map((index, row) => names[row]![index])).toEqual(["py", "sql", "json"]);
}, 60_000);

it("the split holds out whole projects and leaves no label without training projects, whatever its salt", () => {
  // label -> projects; a project may carry several labels.
  const byLabel = {
    c: ["deb:a", "deb:b", "deb:c", "deb:d", "deb:shared"],
    cpp: ["deb:shared", "deb:e", "deb:f"],
    clj: ["deb:only"],
    sql: ["deb:g", "deb:h"],
    js: Array.from({ length: 40 }, (_, i) => `npm:p${i}`),
  };
  const salts = ["", "1", "2"];
  const splits = callScript(
    "train",
    "by_label = {l: {p: [] for p in ps} for l, ps in arg.items()}",
    `print(json.dumps([sorted(train.held_out_projects(by_label, salt=s)) for s in ${JSON.stringify(salts)}]))`,
    byLabel,
  ) as string[][];
  for (const held of splits) {
    for (const [label, projects] of Object.entries(byLabel)) {
      const out = projects.filter((p) => held.includes(p));
      if (projects.length >= 3) expect(out.length, label).toBeGreaterThan(0);
      else expect(out, label).toEqual([]);
      expect(projects.length - out.length, label).toBeGreaterThan(0);
    }
  }
  // Another salt draws another split.
  expect(new Set(splits.map((held) => held.join())).size).toBe(salts.length);
});

it("leaves out windows that are mostly Markdown's fenced code or a file's licence header", () => {
  const markdown = "# Use\n\nCall it:\n\n```ts\nconst a = 1;\nconst b = 2;\n```\n\nThat is all.";
  const licensed = "/*\n * Copyright (C) 2020 Someone\n * Licensed under the MIT licence.\n */\n#include <stdio.h>\nint main(void) { return 0; }";
  const cases: [string, string, "fenced" | "licence", number[]][] = [
    // text, label, which lines, the lines found
    [markdown, "md", "fenced", [5, 6]],
    ["no fences here\n    indented\n", "md", "fenced", []],
    [licensed, "c", "licence", [0, 1, 2, 3]],
    ["/* Helpers for the parser. */\n#include <stdio.h>\n", "c", "licence", []],
    ["#!/usr/bin/python3\n# Copyright 2021 Someone\n# SPDX-License-Identifier: MIT\n\nimport sys\n", "py", "licence", [0, 1, 2, 3]],
    ["{ Copyright (c) 1999 by Someone,\n  see the file COPYING }\nunit strings;\n", "pas", "licence", [0, 1]],
    ['{\n  "name": "x",\n  "license": "MIT"\n}\n', "json", "licence", []],
    ["#include <stdio.h>\n/* Copyright 2020 */\n", "c", "licence", []],
  ];
  const got = callScript(
    "corpus",
    "",
    "print(json.dumps([sorted(corpus.fenced_code_lines(t) if kind == 'fenced' else corpus.licence_header_lines(t, label)) for t, label, kind in arg]))",
    cases.map(([text, label, kind]) => [text, label, kind]),
  );
  expect(got).toEqual(cases.map(([, , , lines]) => lines));

  // Of windows cut from a text whose first half is to be skipped, none is mostly in it.
  const text = Array.from({ length: 40 }, (_, i) => `line number ${i} of the text`).join("\n");
  const windows = callScript(
    "corpus",
    "import random",
    "print(json.dumps(corpus.snippets(arg, random.Random(3), 200, set(range(20)))))",
    text,
  ) as string[];
  expect(windows.length).toBeGreaterThan(20);
  for (const window of windows) {
    const skipped = window.split("\n").filter((line) => Number(line.split(" ")[2]) < 20).length;
    expect(skipped * 2, window).toBeLessThanOrEqual(window.split("\n").length);
  }
});

it("pools the manifests of a label's training projects into one project per file name", () => {
  const projects = {
    "npm:a": [["/n/a/package.json", "{}"]],
    "npm:b": [["/n/b/package.json", "{}"], ["/n/b/data/table.json", "[]"]],
    "deb:c": [["/d/c/schema.json", "{}"]],
  };
  const got = callScript(
    "train",
    "",
    "print(json.dumps({l: {p: sorted(path for path, _ in f) for p, f in train._pool_alike(l, arg).items()} for l in ('json', 'yaml')}))",
    projects,
  );
  expect(got).toEqual({
    json: { "package.json files": ["/n/a/package.json", "/n/b/package.json"], "npm:b": ["/n/b/data/table.json"], "deb:c": ["/d/c/schema.json"] },
    yaml: { "npm:a": ["/n/a/package.json"], "npm:b": ["/n/b/data/table.json", "/n/b/package.json"], "deb:c": ["/d/c/schema.json"] },
  });
});

it("names each file's project by its package, wherever the cache lies", () => {
  const cache = resolve(tool, "../../build-paste/language-corpus");
  const cases: [string, string][] = [
    [`${cache}/pkg/lua-penlight/usr/share/lua/5.1/pl/app.lua`, "deb:lua-penlight"],
    [`${cache}/pkg/golang-1.19-src/usr/share/go-1.19/src/net/ip.go`, "deb:golang-1.19-src/net"],
    [`${cache}/pkg/node-acorn/usr/share/nodejs/acorn/dist/acorn.js`, "npm:acorn"],
    [`${cache}/pkg/libjs-highlight.js/usr/share/javascript/highlight.js/styles/a11y.css`, "npm:highlight.js"],
    [`${cache}/npm/rxjs/package/src/internal/Observable.ts`, "npm:rxjs"],
    [`${resolve(tool, "../..")}/node_modules/@tiptap/core/src/Editor.ts`, "npm:@tiptap/core"],
    [`${resolve(tool, "../..")}/src/main.tsx`, "quendelworth"],
  ];
  const got = callScript(
    "corpus",
    "",
    `print(json.dumps([corpus.project_of(p, {}, ${JSON.stringify(cache)}) for p in arg]))`,
    cases.map(([path]) => path),
  );
  expect(got).toEqual(cases.map(([, project]) => project));
});

it("keeps sourced shell libraries of fetched packages, and only shell", () => {
  const library = "# -*- shell-script -*-\n\n_log_msg()\n{\n\tlocal msg=\"$1\"\n\tif [ -n \"$quiet\" ]; then\n\t\treturn\n\tfi\n\tprintf '%s' \"$msg\"\n}\n";
  const cases: [string, string, boolean, boolean][] = [
    // text, where from, fetched, kept
    [library, "a fetched function library without an interpreter line", true, true],
    [library, "the same text found on the machine (no interpreter line)", false, false],
    ["#!/bin/bash\nset -e\nfor f in \"$@\"; do\n  gzip -9 \"$f\"\ndone\n", "a script with a shell interpreter line", false, true],
    ["#!/usr/bin/python3\nimport sys\n\ndef main():\n    local = 1\n    if [ 1 ]:\n        pass\n", "a fetched script of another interpreter", true, false],
    ["mirror_style release\ndownload_style apt\nfinddebs_style from-indices\nvariants - buildd fakechroot\n", "a fetched settings file with no shell lines", true, false],
  ];
  const got = callScript("corpus", "", "print(json.dumps([corpus._keep('sh', '/x', text, fetched) for text, fetched in arg]))", cases.map(([text, , fetched]) => [text, fetched]));
  expect(got).toEqual(cases.map(([, , , kept]) => kept));
});

it("keeps as XML only files that are XML, whatever their name", () => {
  const cases: [string, boolean][] = [
    ['<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">\n<fontconfig>\n  <dir>/usr/share/fonts</dir>\n</fontconfig>\n', true],
    ['\ufeff\n<policyconfig>\n  <action id="org.example.run">\n    <description>Run it</description>\n  </action>\n</policyconfig>\n', true],
    ["# a .conf of settings, not XML\nname = value\ncolor = <blue>\nsize = 12\n", false],
  ];
  const got = callScript("corpus", "", "print(json.dumps([corpus._keep('xml', '/usr/share/x.conf', text) for text in arg]))", cases.map(([text]) => text));
  expect(got).toEqual(cases.map(([, kept]) => kept));
});

it("counts every bucket of each text in the batch's bag, repeats and empty texts included", () => {
  const texts = [[3, 3, 4999, 0], [], [7]];
  const got = callScript(
    "model",
    "import numpy as np\ncounts, lengths = model.bag([np.array(ids, dtype=np.int32) for ids in arg])",
    "print(json.dumps({'filled': [{str(i): int(row[i]) for i in np.nonzero(row)[0]} for row in counts], 'lengths': lengths.tolist(), 'shape': list(counts.shape)}))",
    texts,
  );
  expect(got).toEqual({ filled: [{ "0": 1, "3": 2, "4999": 1 }, {}, { "7": 1 }], lengths: [4, 0, 1], shape: [3, 5000] });
});

it("a quoted, listed or wrapped copy of a prose paragraph keeps its words in order", () => {
  const paragraph = "Permission is hereby granted, free of charge, to any person obtaining a copy of this software and the files that come with it.";
  const got = callScript(
    "corpus",
    "import random\nrng = random.Random(1)\nvariants = [corpus.prose_variant(arg, rng) for _ in range(40)]",
    "print(json.dumps(variants))",
    paragraph,
  ) as string[];
  // The words less the quote marks, rules and bullets.
  const words = (text: string) =>
    text
      .split(/\s+/)
      .map((w) => w.replace(/^>+/, ""))
      .filter((w) => !/^([-=*#~_]*|1\.)$/.test(w));
  for (const variant of got) expect(words(variant).join(" ")).toBe(paragraph);
  expect(new Set(got).size).toBeGreaterThan(10);
});
