import { common, createLowlight } from "lowlight";

// One highlighter for the page, with the common languages registered.
export const lowlight = createLowlight(common);
