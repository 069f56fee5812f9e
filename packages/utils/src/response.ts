import { z } from "zod";

/** The envelope of the backend's plain endpoints: data, or an error message; nothing else. */
export const apiResponseSchema = <T extends z.ZodTypeAny>(dataSchema: T) =>
  z.union([
    z.strictObject({ data: dataSchema, error: z.null() }),
    z.strictObject({ data: z.null(), error: z.strictObject({ message: z.string() }) }),
  ]);

export type ApiResponse<T> = { data: T; error: null } | { data: null; error: { message: string } };
