import { createOpenAICompatible } from "@ai-sdk/openai-compatible";
import type { LanguageModel } from "ai";
import { DEFAULT_AI_IDLE_SECONDS, type AiSettings } from "../../settings.ts";
import { OfflinePlannerModel } from "./offline-model.ts";

/** The endpoint sent nothing (no answer, or no next chunk) for the whole wait. */
export class EndpointSilent extends Error {
  constructor(
    readonly endpoint: string,
    readonly seconds: number,
  ) {
    super(`${endpoint} sent nothing for ${seconds} s`);
    this.name = "EndpointSilent";
  }
}

/**
 * A fetch that gives up on an endpoint that stays silent: no answer within `seconds` of the request,
 * or no next piece of the body within `seconds` of the last one.
 */
export function watchedFetch(endpoint: string, seconds: number, inner: typeof fetch = fetch): typeof fetch {
  const idleMs = seconds * 1000;
  return async (input, init) => {
    const abort = new AbortController();
    const outer = init?.signal;
    if (outer?.aborted) abort.abort(outer.reason);
    outer?.addEventListener("abort", () => abort.abort(outer.reason), { once: true });
    const silent = () => new EndpointSilent(endpoint, seconds);
    let timer = setTimeout(() => abort.abort(silent()), idleMs);
    let response: Response;
    try {
      response = await inner(input, { ...init, signal: abort.signal });
    } catch (error) {
      clearTimeout(timer);
      throw abort.signal.reason instanceof EndpointSilent ? abort.signal.reason : error;
    }
    clearTimeout(timer);
    if (!response.body) return response;
    const reader = response.body.getReader();
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        timer = setTimeout(() => quiet(controller), idleMs);
      },
      async pull(controller) {
        try {
          const { done, value } = await reader.read();
          clearTimeout(timer);
          if (done) return controller.close();
          timer = setTimeout(() => quiet(controller), idleMs);
          controller.enqueue(value);
        } catch (error) {
          clearTimeout(timer);
          controller.error(abort.signal.reason instanceof EndpointSilent ? abort.signal.reason : error);
        }
      },
      cancel(reason) {
        clearTimeout(timer);
        return reader.cancel(reason);
      },
    });
    const quiet = (controller: ReadableStreamDefaultController<Uint8Array>) => {
      const error = silent();
      controller.error(error);
      abort.abort(error);
      reader.cancel(error).catch(() => {});
    };
    return new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers });
  };
}

/** The model a run talks to: the configured OpenAI-compatible endpoint, else the built-in offline planner. */
export function selectModel(settings: AiSettings): LanguageModel {
  if (!settings.baseUrl || !settings.model) return new OfflinePlannerModel();
  const provider = createOpenAICompatible({
    name: "endpoint",
    baseURL: settings.baseUrl,
    ...(settings.apiKey ? { apiKey: settings.apiKey } : {}),
    fetch: watchedFetch(settings.baseUrl, settings.idleSeconds ?? DEFAULT_AI_IDLE_SECONDS),
  });
  return provider.chatModel(settings.model);
}
