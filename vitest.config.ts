import { defineConfig } from "vitest/config";

// Each package, platform service and the app has its own project config.
export default defineConfig({
  test: {
    projects: ["packages/*", "platform/services", "platform/auth-client", "./vitest.app.config.ts"],
    passWithNoTests: true,
  },
});
