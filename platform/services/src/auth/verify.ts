import https from "node:https";
import * as jose from "jose";

/** GET of a JSON document over https, trusting the given certificate. */
export function getJson<T>(url: string, ca?: string): Promise<T> {
  return new Promise((resolve, reject) => {
    https
      .get(url, { ca }, (res) => {
        let data = "";
        res.setEncoding("utf8");
        res.on("data", (chunk) => (data += chunk));
        res.on("end", () => {
          if ((res.statusCode ?? 500) >= 400) return reject(new Error(`GET ${url} answered ${res.statusCode}`));
          try {
            resolve(JSON.parse(data) as T);
          } catch (error) {
            reject(error);
          }
        });
      })
      .on("error", reject);
  });
}

export type VerifiedToken = { userId: string; sessionId: string; template: string; claims: jose.JWTPayload };

/**
 * Verifies session tokens against the published key set. `template` is the
 * template name the caller expects; without it only a session's default token passes.
 */
export function createTokenVerifier(opts: { jwksUrl: string; issuer: string; ca?: string }) {
  let keys: ReturnType<typeof jose.createLocalJWKSet> | undefined;
  const loadKeys = async () => {
    keys ??= jose.createLocalJWKSet(await getJson<jose.JSONWebKeySet>(opts.jwksUrl, opts.ca));
    return keys;
  };
  return async function verify(token: string, expect: { template?: string } = {}): Promise<VerifiedToken> {
    const { payload } = await jose.jwtVerify(token, await loadKeys(), {
      issuer: opts.issuer,
      algorithms: ["RS256"],
      requiredClaims: ["sub", "sid", "exp", "tpl"],
    });
    const template = expect.template ?? "default";
    if (payload.tpl !== template) {
      throw new jose.errors.JWTClaimValidationFailed(`unexpected "tpl" claim value`, payload, "tpl", "check_failed");
    }
    return { userId: payload.sub!, sessionId: String(payload.sid), template, claims: payload };
  };
}
