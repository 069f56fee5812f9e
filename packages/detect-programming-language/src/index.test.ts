import { captureLogs, messagesOf } from "@quendelworth/utils/testing";
import { describe, expect, it, vi } from "vitest";
import { type ModelFiles, modelWithLogits, probabilities } from "./model.fixture";

const loaded = vi.hoisted(() => ({ files: undefined as ModelFiles | undefined }));

// The package loads whichever model files the test put in `loaded`.
vi.mock("./inmemory-io", async (importOriginal) => {
  const real = await importOriginal<typeof import("./inmemory-io")>();
  class TestModelHandler extends real.InMemoryIOHandler {
    constructor() {
      super(loaded.files!.json, loaded.files!.weights);
    }
  }
  return { InMemoryIOHandler: TestModelHandler };
});

type Package = typeof import("./index");

/** A fresh copy of the package (its own module state) loaded with the given model. */
async function packageWith(files: ModelFiles | Promise<ModelFiles>, initialise = true): Promise<Package> {
  loaded.files = await files;
  vi.resetModules();
  const pkg = await import("./index");
  if (initialise) await pkg.init();
  return pkg;
}

const records = captureLogs();
const messages = () => messagesOf(records);

const PY = "def add(a, b):\n    return a + b\n";
const YAML = "name: app\nversion: 2\nitems:\n  - one\n  - two\n";
const ten = ["py", "r", "rb", "rs", "scala", "sh", "sql", "swift", "tex", "toml"];

describe("detectProgrammingLanguage", () => {
  it.each([
    ["py at exactly its threshold 0.1 is rejected", Object.fromEntries(ten.map((l) => [l, 0.1])), PY, null],
    ["py at 0.11 is accepted", { py: 0.11, ...Object.fromEntries(ten.slice(1).map((l) => [l, 0.89 / 9])) }, PY, "py"],
    ["go at the default threshold 0.3 is rejected", { go: 0.3, c: 0.25, cs: 0.25, java: 0.2 }, PY, null],
    ["go above the default threshold is accepted", { go: 0.31, c: 0.25, cs: 0.24, java: 0.2 }, PY, "go"],
    ["yaml at its threshold 0.6 is rejected", { yaml: 0.6, xml: 0.4 }, YAML, null],
    ["yaml above its threshold is accepted", { yaml: 0.61, xml: 0.39 }, YAML, "yaml"],
    ["yaml with a comment is rejected", { yaml: 0.95, xml: 0.05 }, "# settings\nname: app\nversion: 2\n", null],
    ["yaml that reads as a plain string is rejected", { yaml: 0.95, xml: 0.05 }, "just a line of words, nothing more", null],
    ["yaml that the reader refuses is rejected", { yaml: 0.95, xml: 0.05 }, "items: [one, two\nname: {broken", null],
    ["tex without a backslash is rejected", { tex: 0.9, md: 0.1 }, "Some text with {braces} and $x^2$ maths", null],
    ["tex with a backslash is accepted", { tex: 0.9, md: 0.1 }, "\\section{Intro} Some text with $x^2$", "tex"],
    ["md is denied whatever its probability", { md: 0.99, txt: 0.01 }, "# Title\n\nSome *markdown* text", null],
    ["ini is denied", { ini: 0.99, toml: 0.01 }, "[section]\nkey = value\nother = 1", null],
    ["ml is denied", { ml: 0.99, hs: 0.01 }, "let rec f x = if x = 0 then 1 else x * f (x - 1)", null],
    ["equal top probabilities: the earlier class wins", { cpp: 0.5, cs: 0.5 }, "int main() { return 0; }", "cs"],
  ])("%s", async (_name, p, text, expected) => {
    const pkg = await packageWith(modelWithLogits(probabilities(p)));
    const result = await pkg.detectProgrammingLanguage(text);
    expect(result?.language ?? null).toBe(expected);
    if (expected) expect(result!.confidence).toBeCloseTo((p as Record<string, number>)[expected]!, 5);
  });

  it.each([
    [19, null],
    [20, "py"],
  ])("a text of %i characters gives %s", async (length, expected) => {
    const pkg = await packageWith(modelWithLogits(probabilities({ py: 0.99, r: 0.01 })));
    const result = await pkg.detectProgrammingLanguage("x".repeat(length));
    expect(result?.language ?? null).toBe(expected);
    if (!expected) expect(messages()).toContain("Text too short, skipping language detection");
  });

  it("writes a timing record for each run", async () => {
    const pkg = await packageWith(modelWithLogits(probabilities({ py: 0.99, r: 0.01 })));
    await pkg.detectProgrammingLanguage(PY);
    const timing = records.find((r) => r.properties.opKind === "ml-language-detection");
    expect(timing?.level).toBe("info");
    expect(timing?.properties).toMatchObject({ success: true, qw_log_metric: true, duration: expect.any(Number) });
  });

  it("a model without the labels output gives null, an error and a failed timing record", async () => {
    const files = await modelWithLogits(probabilities({ py: 0.99, r: 0.01 }));
    const signature = files.json.signature as { outputs: Record<string, unknown> };
    const { labels: _dropped, ...outputs } = signature.outputs;
    const pkg = await packageWith({ ...files, json: { ...files.json, signature: { ...signature, outputs } } });
    expect(await pkg.detectProgrammingLanguage(PY)).toBeNull();
    expect(records.some((r) => r.level === "error" && messages().includes("Model output error"))).toBe(true);
    expect(records.find((r) => r.properties.opKind)?.properties.success).toBe(false);
  });
});

describe("init and status", () => {
  it("goes from not initialised through initialising to ready, sharing one promise", async () => {
    const pkg = await packageWith(modelWithLogits({}), false);
    expect(pkg.status()).toBe("not_initialized");
    expect(await pkg.detectProgrammingLanguage(PY)).toBeNull();
    expect(messages()).toContain("Model not loaded");
    const first = pkg.init();
    expect(pkg.status()).toBe("initializing");
    expect(pkg.init()).toBe(first);
    await first;
    expect(pkg.status()).toBe("ready");
    expect(messages()).toEqual(
      expect.arrayContaining(["ML-DPL: Initializing programming language detection", "ML-DPL: language detection model loaded"]),
    );
  });

  it("a model that fails to load stays initialising and is not retried", async () => {
    const files = await modelWithLogits({});
    const pkg = await packageWith({ ...files, weights: files.weights.slice(0, 100) }, false);
    const first = pkg.init();
    await expect(first).rejects.toThrow();
    expect(pkg.init()).toBe(first);
    expect(pkg.status()).toBe("initializing");
    expect(await pkg.detectProgrammingLanguage(PY)).toBeNull();
  });
});
