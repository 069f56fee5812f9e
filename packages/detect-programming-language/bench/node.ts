// Detection figures in Node (the runtime's CPU back end, as in the web view).
import { configure } from "@logtape/logtape";
import { measure } from "./measure";
import { report } from "./report";

await configure({ sinks: {}, loggers: [{ category: ["logtape", "meta"], sinks: [], lowestLevel: "fatal" }] });
console.log(report("node", await measure()));
