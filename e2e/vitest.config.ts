import { defineConfig } from "vitest/config";

// Browser flows against built apps, two files at a time (each starts its own local cloud on free ports
// and builds into its own folder), with time for builds.
export default defineConfig({
  test: {
    name: "e2e",
    root: new URL(".", import.meta.url).pathname,
    include: ["**/*.e2e.test.ts"],
    environment: "node",
    fileParallelism: true,
    maxWorkers: 2,
    sequence: { concurrent: false },
    testTimeout: 120_000,
    hookTimeout: 240_000,
  },
});
