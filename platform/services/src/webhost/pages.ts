/** The web host's pages that the app opens in the browser: plain pages that say what they are. */

const escape = (text: string) =>
  text.replace(/[&<>"']/g, (ch) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[ch]!);

export function page(title: string, ...paragraphs: string[]): string {
  return `<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1"><title>${escape(title)} - Notes - quendelworth</title></head>
<body style="font-family: system-ui, sans-serif; max-width: 40rem; margin: 3rem auto; padding: 0 1rem; line-height: 1.5">
<h1>${escape(title)}</h1>
${paragraphs.map((p) => `<p>${escape(p)}</p>`).join("\n")}
</body>
</html>
`;
}

export const pages = {
  profile: () =>
    page("Account", "This is the account page of Notes - quendelworth, where a person manages their sign-in and profile."),
  importNotes: (workspaceId: string) =>
    page("Import notes", `This is the note import page of Notes - quendelworth for the workspace ${workspaceId}.`),
  terms: () => page("Terms of Service", "These are the terms of service of Notes - quendelworth."),
  privacy: () => page("Privacy Policy", "This is the privacy policy of Notes - quendelworth."),
};
