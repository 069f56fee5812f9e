// Stubs; filled in module by module.
/* eslint-disable @typescript-eslint/no-unused-vars */
export type Result<T> = { result: T; error: null } | { result: null; error: Error };
export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type NonUndefined<T> = T extends undefined ? never : T;

const todo = (): never => {
  throw new Error("not implemented yet");
};

export class RetryableError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "RetryableError";
  }
}
export const tryCatch = <T>(_fn: () => T): Result<T> => todo();
export const tryCatchAsync = <T>(_f: (() => Promise<T>) | Promise<T>): Promise<Result<T>> => todo();
export const toError = (_v: unknown): Error => todo();
export const toRetryableError = (_v: unknown): RetryableError => todo();
export const retryAsync = <T>(_op: () => Promise<Result<T>>, _retries = 3, _delayMs = 50): Promise<Result<T>> => todo();
export const delay = (ms: number): Promise<void> => new Promise((r) => setTimeout(r, ms));
export const logError = (_message: string) => (_error: unknown): void => todo();
export function assert(_condition: unknown, ..._message: unknown[]): asserts _condition {
  todo();
}
export const useLocalStorage = <T>(_name: string, _def: T, _schema: unknown): [T, (v: T | ((prev: T) => T)) => void, () => void] => todo();
export const htmlToMd = (_html: string): string => todo();
export const titleForMd = (_md: string): string => todo();
export const previewForMd = (_md: string): string => todo();
export const removeInlineStyles = (_html: string): string => todo();
export const parseIdentifier = (_text: string): string => todo();
export const nameFromEmail = (_email: string): string => todo();
export const newULID = (): string => todo();
export const formatRelativeTime = (_date: Date): string => todo();
export const roundToHours = (ms: number): number => Math.floor(ms / 3_600_000) * 3_600_000;
export const md5 = (_value: unknown): string => todo();
export const apiResponseSchema = (_dataSchema: unknown): unknown => todo();
export const notEmpty = <T>(v: T | null | undefined): v is T => v !== null && v !== undefined;
export const noop = (..._args: unknown[]): void => {};
export const isString = (v: unknown): v is string => typeof v === "string";
export const isImageMime = (mimeType: string): boolean => mimeType.startsWith("image/");
export const ensureArray = <T>(_v: T | T[] | null | undefined): T[] => todo();
export const zip = <A, B>(_a: A[], _b: B[]): [A, B][] => todo();
export const objectEntries = <K extends string, V>(_r: Record<K, V>): [K, V][] => todo();
export const logger = (): unknown => todo();
