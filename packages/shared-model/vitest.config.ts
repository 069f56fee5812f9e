import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    name: "shared-model",
    environment: "node",
    include: ["src/**/*.test.ts"],
    // accounts, crypto and sync make these slow on a busy machine
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
