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
