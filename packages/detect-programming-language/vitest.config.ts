import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    name: "detect-programming-language",
    environment: "node",
    include: ["src/**/*.test.ts"],
  },
});
