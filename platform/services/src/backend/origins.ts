/** Origins of the app: its own URL scheme, the development server, and the web host in "dev". */
export function appOrigins(webHostUrl = "http://localhost:5173"): string[] {
  return ["app://localhost", "http://localhost:3003", new URL(webHostUrl).origin];
}
