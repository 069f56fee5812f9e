import { apiResponseSchema, type ApiResponse } from "@quendelworth/utils";
import { z } from "zod";
import { inputObject, lengthText, requiredText, typeTexts } from "./input-texts";

// The backend's plain endpoints as both sides see them: addresses, requests and answers. Every
// answer is the envelope of `apiResponseSchema`: data, or an error message.

/** POST: starts the assistant's run of a chat; 202 when the run is accepted. */
export const RUN_CHAT_PATH = "/rpc/runChat";
/** GET, with the query parameter `url`: the description of a web page. */
export const WEB_CONTENT_PATH = "/rpc/webContent";

export const RunChatBodySchema = inputObject({
  chatId: requiredText("The chat id"),
  workspaceId: requiredText("The workspace id"),
  replyMessageId: requiredText("The reply message id"),
});
export type RunChatBody = z.infer<typeof RunChatBodySchema>;

/** The data of an accepted run; the app reads only the status. */
export type RunChatData = { accepted: true };

export const WebContentQuerySchema = inputObject({
  url: z
    .string(typeTexts("The url parameter is required"))
    .min(1, lengthText("The url parameter is required"))
    .refine((text) => URL.canParse(text), "The url parameter must be a full address such as https://example.com/page")
    .refine((value) => !URL.canParse(value) || /^https?:$/.test(new URL(value).protocol), "Only http and https addresses can be described"),
});
export type WebContentQuery = z.infer<typeof WebContentQuerySchema>;

export const WebContentDataSchema = z.object({ description: z.string() });
export type WebContentData = z.infer<typeof WebContentDataSchema>;
export const webContentResponseSchema = apiResponseSchema(WebContentDataSchema);
export type WebContentResponse = ApiResponse<WebContentData>;

/** The address of a web page's description at the backend `baseUrl`. */
export const webContentUrl = (baseUrl: string, { url }: WebContentQuery) => `${baseUrl}${WEB_CONTENT_PATH}?url=${encodeURIComponent(url)}`;
