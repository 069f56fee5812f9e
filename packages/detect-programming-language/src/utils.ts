const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const VALUES = new Int16Array(256).fill(-1);
for (let i = 0; i < ALPHABET.length; i++) VALUES[ALPHABET.charCodeAt(i)] = i;

/**
 * Decodes standard base64 (with or without "=" padding). Any character outside the alphabet
 * fails with "Invalid character found." rather than decoding to wrong bytes.
 */
export function base64ToArrayBuffer(text: string): ArrayBuffer {
  let end = text.length;
  for (let pad = 0; pad < 2 && end > 0 && text.charCodeAt(end - 1) === 61; pad++) end--;
  const length = Math.floor((text.length * 3) / 4) - (text.length - end);
  const bytes = new Uint8Array(Math.max(length, 0));
  let buffer = 0;
  let bits = 0;
  let out = 0;
  for (let i = 0; i < end; i++) {
    const code = text.charCodeAt(i);
    const value = code < 256 ? (VALUES[code] ?? -1) : -1;
    if (value < 0) throw new Error("Invalid character found.");
    buffer = ((buffer << 6) | value) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      if (out < bytes.length) bytes[out++] = (buffer >> bits) & 0xff;
    }
  }
  return bytes.buffer;
}
