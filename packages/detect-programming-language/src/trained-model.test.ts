import * as tf from "@tensorflow/tfjs-core";
import { type GraphModel, loadGraphModel } from "@tensorflow/tfjs-converter";
import { beforeAll, expect, it } from "vitest";
import { BAG_NODE } from "./detect";
import { bucketCounts, NUM_BUCKETS } from "./features";
import { detectProgrammingLanguage, init } from "./index";
import { InMemoryIOHandler } from "./inmemory-io";
import { modelJson } from "./model-json";
import { base64ToArrayBuffer } from "./utils";
import { weightsBase64 } from "./weights";

let graph: GraphModel;
beforeAll(async () => {
  await init();
  graph = await loadGraphModel(new InMemoryIOHandler(modelJson, base64ToArrayBuffer(weightsBase64)), { strict: true });
}, 60_000);

// Snippets written for this test (none is in the training corpus).
const SNIPPETS: [string, string][] = [
  ["py", "from collections import Counter\n\n\ndef top_words(text, n=3):\n    counts = Counter(word.lower() for word in text.split())\n    return [word for word, _ in counts.most_common(n)]\n"],
  ["js", "const cache = new Map();\n\nexport function memo(fn) {\n  return (key) => {\n    if (!cache.has(key)) cache.set(key, fn(key));\n    return cache.get(key);\n  };\n}\n\nsetTimeout(() => cache.clear(), 60 * 1000);\n"],
  ["ts", "export interface Note {\n  id: string;\n  title: string;\n  tags: string[];\n}\n\nexport function byTitle(a: Note, b: Note): number {\n  return a.title.localeCompare(b.title);\n}\n"],
  ["json", '{\n  "name": "notes",\n  "version": "1.0.0",\n  "dependencies": {\n    "react": "^19.0.0"\n  },\n  "private": true\n}\n'],
  ["json", '[\n  {\n    "id": 1,\n    "city": "Oslo",\n    "population": 709037,\n    "location": [59.91, 10.75],\n    "capital": true\n  },\n  {\n    "id": 2,\n    "city": "Bergen",\n    "population": 285911,\n    "location": [60.39, 5.32],\n    "capital": false\n  }\n]\n'],
  ["yaml", "services:\n  web:\n    image: nginx:latest\n    ports:\n      - \"8080:80\"\n    volumes:\n      - ./site:/usr/share/nginx/html\n"],
  ["sql", "SELECT c.name, SUM(o.amount) AS total\nFROM customers c\nJOIN orders o ON o.customer_id = c.id\nWHERE o.created_at >= '2024-01-01'\nGROUP BY c.name\nHAVING SUM(o.amount) > 100;\n"],
  ["sh", "#!/bin/sh\nset -eu\nfor f in \"$@\"; do\n  if [ -f \"$f\" ]; then\n    echo \"compressing $f\"\n    gzip -9 \"$f\"\n  fi\ndone\n"],
  ["c", "#include <string.h>\n\nvoid reverse(char *s) {\n    size_t n = strlen(s);\n    for (size_t i = 0; i < n / 2; i++) {\n        char t = s[i];\n        s[i] = s[n - 1 - i];\n        s[n - 1 - i] = t;\n    }\n}\n"],
  ["go", "package main\n\nimport (\n\t\"fmt\"\n\t\"strings\"\n)\n\nfunc main() {\n\twords := strings.Fields(\"a b c\")\n\tfor i, w := range words {\n\t\tfmt.Println(i, w)\n\t}\n}\n"],
  ["rs", "use std::collections::HashMap;\n\nfn count(words: &[&str]) -> HashMap<String, usize> {\n    let mut map = HashMap::new();\n    for w in words {\n        *map.entry(w.to_string()).or_insert(0) += 1;\n    }\n    map\n}\n"],
  ["java", "public class Greeter {\n    private final String name;\n\n    public Greeter(String name) {\n        this.name = name;\n    }\n\n    public String greet() {\n        return \"Hello, \" + name;\n    }\n}\n"],
  ["rb", "class Stack\n  def initialize\n    @items = []\n  end\n\n  def push(item)\n    @items.push(item)\n    self\n  end\n\n  def empty?\n    @items.empty?\n  end\nend\n"],
  ["html", "<!DOCTYPE html>\n<html>\n<head>\n  <title>Notes</title>\n</head>\n<body>\n  <div class=\"container\">\n    <p>Hello</p>\n  </div>\n</body>\n</html>\n"],
  ["v", "  initial\n    begin\n      errors = 0;\n      for (i = 0; i < 16; i = i + 1)\n        begin\n          a = i;\n          #1 if (y !== ~a)\n            begin\n              $display(\"mismatch at %0d: y=%b\", i, y);\n              errors = errors + 1;\n            end\n        end\n      if (errors == 0) $display(\"all passed\");\n    end\n"],
  // The markers that tell C++ from C and XML from HTML.
  ["cpp", "#include <iostream>\n#include <vector>\n\ntemplate <typename T>\nT total(const std::vector<T>& values) {\n    T sum{};\n    for (const auto& v : values) sum += v;\n    return sum;\n}\n\nint main() {\n    std::cout << total(std::vector<int>{1, 2, 3}) << std::endl;\n}\n"],
  ["c", "#include <stdio.h>\n#include <stdlib.h>\n\nstruct node {\n    int value;\n    struct node *next;\n};\n\nstatic struct node *push(struct node *head, int value) {\n    struct node *n = malloc(sizeof *n);\n    if (!n) return head;\n    n->value = value;\n    n->next = head;\n    return n;\n}\n"],
  ["xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<project xmlns=\"http://maven.apache.org/POM/4.0.0\">\n  <modelVersion>4.0.0</modelVersion>\n  <groupId>org.example</groupId>\n  <artifactId>notes</artifactId>\n  <version>1.0</version>\n</project>\n"],
  ["css", "nav ul {\n  list-style: none;\n  margin: 0;\n  padding: 0;\n}\n\nnav a {\n  text-decoration: none;\n  color: inherit;\n}\n\nnav a.active {\n  font-weight: 600;\n  border-bottom: 2px solid currentColor;\n}\n"],
];

it.each(SNIPPETS)("a %s snippet is detected as such", async (label, text) => {
  expect((await detectProgrammingLanguage(text))?.language).toBe(label);
});

it.each([
  ["English", "We met on Thursday to plan the launch. Anna will write the announcement, and Tom agreed to check the numbers before the end of the week."],
  ["German", "Am Donnerstag haben wir den Start besprochen. Anna schreibt die Ankündigung, und Tom prüft die Zahlen bis zum Ende der Woche."],
  ["licence", "Copyright (C) 2021 The Notes Authors. This program is free software: you can redistribute it and/or modify it under the terms of the GNU General Public License as published by the Free Software Foundation, either version 3 of the License, or (at your option) any later version."],
])("a paragraph of %s prose stays prose", async (_language, text) => {
  expect(await detectProgrammingLanguage(text)).toBeNull();
});

/** The graph's outputs for a text, from its own string path or from the counts computed here. */
async function run(text: string, fromCounts: boolean): Promise<{ bag: Float32Array; probabilities: Float32Array }> {
  const input: tf.NamedTensorMap = fromCounts ? { [BAG_NODE]: tf.tensor2d(bucketCounts(text), [1, NUM_BUCKETS]) } : { inputs: tf.tensor([text], [1], "string") };
  const outputs = graph.execute(input, [BAG_NODE, "probabilities"]) as tf.Tensor[];
  const [bag, probabilities] = (await Promise.all(outputs.map((t) => t.data()))) as Float32Array[];
  tf.dispose([...Object.values(input), ...outputs]);
  return { bag: bag!, probabilities: probabilities! };
}

it.each([
  ...SNIPPETS.map(([label, text]): [string, string] => [label, text]),
  ["German with umlauts", "Grüße aus Köln: die Änderung an der Übersicht ist fertig, außer den Maßen."],
  ["emoji and a lone surrogate", "const mood = '🙂';\n// \ud800 stray half\nconsole.log(mood);\n"],
  ["one byte short of the cut", "é".repeat(5_000)],
  ["past the cut", SNIPPETS[0]![1].repeat(200)],
])("the counts computed here give the graph's own results to the last bit: %s", async (_name, text) => {
  const viaStrings = await run(text, false);
  const viaCounts = await run(text, true);
  expect(viaCounts.bag).toEqual(viaStrings.bag);
  expect(new Uint32Array(viaCounts.probabilities.buffer)).toEqual(new Uint32Array(viaStrings.probabilities.buffer));
});

it("only the first 10,000 byte pairs count", async () => {
  const python = SNIPPETS[0]![1];
  const sql = SNIPPETS.find(([label]) => label === "sql")![1];
  const head = python.repeat(Math.ceil(10_500 / python.length));
  expect((await detectProgrammingLanguage(head + sql.repeat(400)))?.language).toBe("py");
  expect((await detectProgrammingLanguage(sql.repeat(400)))?.language).toBe("sql");
});
