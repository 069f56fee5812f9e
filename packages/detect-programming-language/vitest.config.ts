import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    name: "detect-programming-language",
    environment: "node",
    include: ["src/**/*.test.ts"],
    // every case loads a model; the training test runs the Python script
    testTimeout: 60_000,
  },
});
