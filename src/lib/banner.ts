import { APP_VERSION } from "@/env";

// The product's word-mark; any artwork of the word serves.
export const WORDMARK = [
  " ###   #   #  #####  #   #  ####   #####  #      #   #   ###   ####   #####  #   #",
  "#   #  #   #  #      ##  #  #   #  #      #      #   #  #   #  #   #    #    #   #",
  "#   #  #   #  ####   # # #  #   #  ####   #      # # #  #   #  ####     #    #####",
  "# # #  #   #  #      #  ##  #   #  #      #      ## ##  #   #  #  #     #    #   #",
  " ## #   ###   #####  #   #  ####   #####  #####  #   #   ###   #   #    #    #   #",
].join("\n");

/** Writes the start-up banner with the version to the console. */
export function printConsoleBanner(): void {
  console.log(
    `%c${WORDMARK}\n\n\n%cRunning Version: %c${APP_VERSION}\n%cYou can use this version number when reporting issues.`,
    "color: #8b00c7; font-family: monospace;",
    "color: #6b7280; font-weight: bold;",
    "color: #10b981; font-weight: bold;",
    "color: #6b7280; font-style: italic;",
  );
}
