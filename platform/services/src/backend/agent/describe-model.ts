import type { AiSettings } from "../../settings.ts";

/** A line for the log: which model answers, never the key. */
export const describeModel = (settings: AiSettings) =>
  settings.baseUrl && settings.model
    ? `model "${settings.model}" at ${settings.baseUrl}${settings.apiKey ? " (with an API key)" : ""}`
    : "the built-in offline model (set QW_AI_BASE_URL and QW_AI_MODEL for a real one)";
