const decodeBase64Url = (segment: string): string => {
  const base64 = segment.replace(/-/g, "+").replace(/_/g, "/");
  const binary = atob(base64.padEnd(base64.length + ((4 - (base64.length % 4)) % 4), "="));
  return new TextDecoder().decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
};

/**
 * When a JSON web token expires, read from its `exp` claim; null for a token
 * without one or one that is not a JWT. The signature is not checked: use this
 * only to decide when to refresh a token, never to trust it.
 */
export const jwtExpiresAt = (token: string): Date | null => {
  const payload = token.split(".")[1];
  if (token.split(".").length !== 3 || !payload) return null;
  try {
    const claims: unknown = JSON.parse(decodeBase64Url(payload));
    if (typeof claims !== "object" || claims === null) return null;
    const exp = (claims as { exp?: unknown }).exp;
    return typeof exp === "number" && Number.isFinite(exp) ? new Date(exp * 1000) : null;
  } catch {
    return null;
  }
};

/** True when the token expires within `marginMs` of `now`, or its expiry cannot be read. */
export const isJwtExpired = (token: string, now: number = Date.now(), marginMs = 0): boolean => {
  const expiresAt = jwtExpiresAt(token);
  return expiresAt === null || expiresAt.getTime() - marginMs <= now;
};
