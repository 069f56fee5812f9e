import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    name: "shared-model",
    environment: "node",
    include: ["src/**/*.test.ts"],
  },
});
