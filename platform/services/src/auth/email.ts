// The one comparison of e-mail addresses, shared by the authentication service and the backend.
// Two addresses name the same person when their composed (NFC) spellings are equal with ASCII
// letters taken in either case; any other character is compared exactly, never folded, so no
// look-alike letter (a Kelvin sign, a dotless i, a Cyrillic o, a full-width letter) stands in for
// another unless composing makes it that very letter.

/** The spelling an address is stored and looked up by: surrounding spaces dropped, composed (NFC). */
export const normalEmail = (address: string) => address.trim().normalize("NFC");

/** The key two spellings of one person's address share. */
export const emailKey = (address: string) => normalEmail(address).replace(/[A-Z]+/g, (letters) => letters.toLowerCase());

export const sameEmail = (a: string, b: string) => emailKey(a) === emailKey(b);
