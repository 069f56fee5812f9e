import { monotonicFactory, type ULIDFactory } from "ulid";

/** For filters: false only for null and undefined. */
export const notEmpty = <T>(value: T | null | undefined): value is T => value !== null && value !== undefined;

export const isString = (value: unknown): value is string => typeof value === "string";

let ulidFactory: ULIDFactory | undefined;

/** A ULID from one monotonic generator per page: ids sort in creation order. */
export const newULID = (): string => {
  ulidFactory ??= monotonicFactory();
  return ulidFactory();
};

/** A random RFC 4122 version-4 UUID. */
export const newUUID = (): string => crypto.randomUUID();

const SHORT_ID_ALPHABET = "0123456789abcdefghijklmnopqrstuvwxyz";

/** A random id of `length` lower-case letters and digits, for keys that only need to be unique locally. */
export const shortId = (length = 8): string => {
  const bytes = crypto.getRandomValues(new Uint8Array(length));
  // 252 is the largest multiple of 36 below 256: rejecting above it keeps the letters uniform.
  let id = "";
  for (const byte of bytes) if (byte < 252) id += SHORT_ID_ALPHABET[byte % 36];
  return id.length === length ? id : id + shortId(length - id.length);
};
