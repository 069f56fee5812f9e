/** The address people write to with issues or feedback; the build may set another. */
export const SUPPORT_EMAIL: string =
  (import.meta.env as Record<string, string | undefined>).QW_SUPPORT_EMAIL || "support@quendelworth.com";

const p = (html: string) => `<p>${html}</p>`;
const li = (html: string) => `<li>${p(html)}</li>`;

/** The body of the first note made for a person with no note of their own in a workspace. */
export const introNote = [
  "<h1>Welcome to Notes - quendelworth</h1>",
  p(
    "This is your supercharged AI powered notepad for quickly jotting down whatever are you working on and quickly getting back to all the insights you've collected.",
  ),
  "<h2>Few initial notes</h2>",
  "<ul>",
  li("There are two modes of the app 1. focus mode and 2. journal mode"),
  li("There are keyboard shortcuts, one important: <code>cmd + esc</code> brings the app in front"),
  li("You can invite your colleagues to the workspace from the settings from top right corner"),
  li(`If you have issues or feedback feel free to send an email at <code>${SUPPORT_EMAIL}</code>`),
  "</ul>",
].join("");
