import { mergeConfig } from "vitest/config";
import viteConfig from "./vite.config.ts";

// Unit tests run against a fixed "prod" set of build values, whatever env file the machine has.
const testBuildValues: Record<string, string> = {
  QW_ENVIRONMENT: "prod",
  QW_CLERK_PUBLISHABLE_KEY: "pk_test_unit",
  QW_POSTHOG_API_KEY: "phc_unit",
  QW_SENTRY_DSN: "https://0123456789abcdef0123456789abcdef@127.0.0.1/42",
  QW_JAZZ_HOST: "wss://127.0.0.1/?key=unit@quendelworth.io",
};

export default mergeConfig(viteConfig, {
  define: Object.fromEntries(
    Object.entries(testBuildValues).map(([k, v]) => [`import.meta.env.${k}`, JSON.stringify(v)]),
  ),
  test: {
    name: "app",
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["./src/testing/setup.ts"],
    // Tests that sync through an in-process server share the machine with every other project.
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
