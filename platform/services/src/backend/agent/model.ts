import { createOpenAICompatible } from "@ai-sdk/openai-compatible";
import type { LanguageModel } from "ai";
import type { AiSettings } from "../../settings.ts";
import { OfflinePlannerModel } from "./offline-model.ts";

/** The model a run talks to: the configured OpenAI-compatible endpoint, else the built-in offline planner. */
export function selectModel(settings: AiSettings): LanguageModel {
  if (!settings.baseUrl || !settings.model) return new OfflinePlannerModel();
  const provider = createOpenAICompatible({
    name: "endpoint",
    baseURL: settings.baseUrl,
    ...(settings.apiKey ? { apiKey: settings.apiKey } : {}),
  });
  return provider.chatModel(settings.model);
}

/** A line for the log: which model answers, never the key. */
export const describeModel = (settings: AiSettings) =>
  settings.baseUrl && settings.model
    ? `model "${settings.model}" at ${settings.baseUrl}${settings.apiKey ? " (with an API key)" : ""}`
    : "the built-in offline model (set QW_AI_BASE_URL and QW_AI_MODEL for a real one)";
