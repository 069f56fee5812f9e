import { z } from "zod";

/** The envelope of the backend's plain endpoints: data, or an error message. */
export const apiResponseSchema = <T extends z.ZodTypeAny>(dataSchema: T) =>
  z.union([
    z.object({ data: dataSchema, error: z.null() }),
    z.object({ data: z.null(), error: z.object({ message: z.string() }) }),
  ]);

export type ApiResponse<T> = { data: T; error: null } | { data: null; error: { message: string } };
