import { z } from "zod";

// Texts of refused inputs, read by people. They have been zod 3's wherever a schema gives none; the
// helpers below keep them so under zod 4. Shared by the backend's inputs and the contract of its
// plain endpoints.

const zod3TypeName = (value: unknown): string => {
  if (value === null) return "null";
  if (Array.isArray(value)) return "array";
  if (typeof value === "number") return Number.isNaN(value) ? "nan" : "number";
  if (typeof value !== "object") return typeof value;
  const thenable = value as { then?: unknown; catch?: unknown };
  if (typeof thenable.then === "function" && typeof thenable.catch === "function") return "promise";
  if (value instanceof Map) return "map";
  if (value instanceof Set) return "set";
  if (value instanceof Date) return "date";
  return "object";
};

/**
 * Type issues in zod 3's words: `missing` (zod 3's "Required" unless given) for an absent value,
 * "Expected string, received number" for one of another type (zod 4: "Invalid input: expected …").
 */
export const typeTexts = (missing = "Required") => ({
  error: (issue: { code?: string; expected?: string; input?: unknown }) =>
    issue.code !== "invalid_type"
      ? undefined
      : issue.input === undefined
        ? missing
        : `Expected ${issue.expected}, received ${zod3TypeName(issue.input)}`,
});

/**
 * A length rule's text, checked only on a value of the right type as in zod 3: zod 4 also checks the
 * length of a value of another type that has one (an array given for a string, a string for an
 * array) and adds its text to the type's.
 */
export const lengthText = (message: string) =>
  ({
    error: message,
    when: (payload: { issues: { continue?: boolean }[] }) => payload.issues.every((issue) => issue.continue === true),
  }) as z.core.$ZodCheckMinLengthParams & z.core.$ZodCheckMaxLengthParams;

/** An object of the given fields, its type issues in zod 3's words. */
export const inputObject = <Shape extends z.ZodRawShape>(shape: Shape) => z.object(shape, typeTexts());

/** A text that must not be empty; "<what> is required" when it is absent or empty. */
export const requiredText = (what: string) =>
  z.string(typeTexts(`${what} is required`)).min(1, lengthText(`${what} is required`));
