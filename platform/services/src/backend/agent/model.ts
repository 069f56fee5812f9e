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
