import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    name: "jazz-schema",
    environment: "node",
    include: ["src/**/*.test.ts"],
  },
});
