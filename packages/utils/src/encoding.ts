import { md5 as md5Hex } from "js-md5";

/** MD5 (lower-case hex) of the value's JSON text; a string is hashed with its quotes. */
export const md5 = (value: unknown): string => {
  const json = JSON.stringify(value);
  return md5Hex(json ?? String(value));
};
