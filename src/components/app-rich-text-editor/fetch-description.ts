import { webContentResponseSchema, webContentUrl } from "@quendelworth/shared-model";
import { loadClerkOnce } from "@/components/app-shell/clerk";
import { VORNAK_URL } from "@/env";
import { logger } from "@/logging";

export type TokenSource = () => Promise<string | null | undefined>;

const qwMainToken: TokenSource = async () => {
  const clerk = await loadClerkOnce();
  return clerk.session?.getToken({ template: "qw-main" });
};

/** The description of a web page, as the backend reads it. */
export async function fetchDescription({ url }: { url: string }, getToken: TokenSource = qwMainToken): Promise<string> {
  const token = await getToken();
  if (!token) throw new Error("Not logged in");
  const response = await fetch(webContentUrl(VORNAK_URL, { url }), {
    headers: { Authorization: `Bearer ${token}` },
  });
  if (!response.ok) throw new Error(`Failed to fetch description: ${response.status}`);
  const body = webContentResponseSchema.parse(await response.json());
  if (body.error) {
    // "endpoit" is the product's own spelling of this log text; keep it
    logger().error("Error from webContent endpoit", { error: body.error });
    throw new Error("Failed to fetch description");
  }
  return body.data.description;
}
