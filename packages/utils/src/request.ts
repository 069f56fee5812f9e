const SECRET_HEADERS = ["authorization", "cookie", "set-cookie", "proxy-authorization", "x-api-key"];

export const REDACTED = "[redacted]";

/** A copy of the headers fit for a log: secret values replaced, names lower-cased. */
export const scrubHeaders = (
  headers: HeadersInit | undefined,
  secret: readonly string[] = SECRET_HEADERS,
): Record<string, string> => {
  const hidden = new Set(secret.map((name) => name.toLowerCase()));
  const scrubbed: Record<string, string> = {};
  new Headers(headers).forEach((value, rawName) => {
    // Not every Headers implementation lower-cases names.
    const name = rawName.toLowerCase();
    scrubbed[name] = hidden.has(name) ? REDACTED : value;
  });
  return scrubbed;
};

/** The body and content type of a JSON request. */
export const jsonRequestBody = (value: unknown): { body: string; headers: Record<string, string> } => ({
  body: JSON.stringify(value),
  headers: { "Content-Type": "application/json" },
});
