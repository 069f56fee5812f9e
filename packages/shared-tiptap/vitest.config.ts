import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    name: "shared-tiptap",
    environment: "happy-dom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // accounts, crypto and sync make the binding tests slow on a busy machine
    testTimeout: 30_000,
    hookTimeout: 60_000,
    benchmark: { include: ["bench/**/*.bench.ts"] },
  },
});
