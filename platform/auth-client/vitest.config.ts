import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    name: "auth-client",
    environment: "node",
    include: ["test/**/*.test.ts", "test/**/*.test.tsx"],
    testTimeout: 60_000,
    hookTimeout: 120_000,
  },
});
