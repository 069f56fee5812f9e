/** A lower-case ASCII identifier for tag ids and file names; never empty. */
export const parseIdentifier = (text: string): string =>
  text
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/\s+/g, "_")
    .replace(/^\d+/, "")
    .replace(/[^a-zA-Z0-9_]/g, "_")
    .replace(/_+/g, "_")
    .toLowerCase() || "_";

const capitalize = (piece: string): string => piece.charAt(0).toUpperCase() + piece.slice(1).toLowerCase();

/** A display name guessed from an e-mail address; the input itself when nothing usable is left. */
export const nameFromEmail = (email: string): string => {
  const at = email.indexOf("@");
  const local = at === -1 ? email : email.slice(0, at);
  if (!local) return email;

  const words = local.split(/[._-]+/).filter((p) => p && !/^\d+$/.test(p));
  if (words.length === 0) return email;

  const pieces = words.flatMap((w) => w.split(/\d+/)).filter(Boolean);
  if (pieces.length === 0) return email;

  const head = pieces.slice(0, -1);
  const last = pieces[pieces.length - 1]!;
  if (pieces.length > 2 && head.every((p) => p.length <= 2) && last.length > 2) {
    return `${head.join("").toUpperCase()} ${capitalize(last)}`;
  }
  return pieces.map((p) => (p.length === 1 ? p.toUpperCase() : capitalize(p))).join(" ");
};
