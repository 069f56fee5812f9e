/**
 * The error-monitoring SDKs' envelope: a JSON header line, then items, each a
 * JSON item header line and a payload. A payload runs for the header's `length`
 * bytes when it has one (it may then be binary), else to the end of its line.
 */

import { ServiceError } from "../http/errors.ts";
import { isPlainObject } from "../http/json.ts";

export type EnvelopeItem = {
  type: string;
  header: Record<string, unknown>;
  /** The payload parsed as JSON, or null when it is not JSON. */
  json: unknown;
  /** The payload as base64, kept only when it is not JSON. */
  base64?: string;
};

export type Envelope = { header: Record<string, unknown>; items: EnvelopeItem[] };

/** A body that is not an envelope. */
export class EnvelopeError extends ServiceError {
  constructor(message: string) {
    super(400, message);
    this.name = "EnvelopeError";
  }
}

const NEWLINE = 0x0a;

export function parseEnvelope(bytes: Uint8Array): Envelope {
  const buf = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let pos = 0;
  const readLine = () => {
    const end = buf.indexOf(NEWLINE, pos);
    const line = buf.subarray(pos, end === -1 ? buf.length : end);
    pos = end === -1 ? buf.length : end + 1;
    return line;
  };
  const readJson = (line: Buffer, what: string) => {
    let value: unknown;
    try {
      value = JSON.parse(line.toString("utf8"));
    } catch {
      throw new EnvelopeError(`The ${what} is not JSON.`);
    }
    if (!isPlainObject(value)) throw new EnvelopeError(`The ${what} is not a JSON object.`);
    return value;
  };

  const header = readJson(readLine(), "envelope header");
  const items: EnvelopeItem[] = [];
  while (pos < buf.length) {
    const line = readLine();
    if (line.length === 0) continue;
    const itemHeader = readJson(line, `header of item ${items.length + 1}`);
    if (typeof itemHeader.type !== "string") throw new EnvelopeError(`Item ${items.length + 1} has no type.`);
    let payload: Buffer;
    if (itemHeader.length !== undefined) {
      const length = itemHeader.length;
      if (typeof length !== "number" || !Number.isInteger(length) || length < 0 || pos + length > buf.length) {
        throw new EnvelopeError(`Item ${items.length + 1} claims a length the envelope does not have.`);
      }
      payload = buf.subarray(pos, pos + length);
      pos += length;
      if (buf[pos] === NEWLINE) pos++;
    } else {
      payload = readLine();
    }
    let json: unknown = null;
    let base64: string | undefined;
    try {
      json = JSON.parse(payload.toString("utf8"));
    } catch {
      base64 = payload.toString("base64");
    }
    items.push({ type: itemHeader.type, header: itemHeader, json, ...(base64 !== undefined ? { base64 } : {}) });
  }
  return { header, items };
}
