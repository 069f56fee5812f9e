export { detectProgrammingLanguage, init, status, type DetectionResult, type DetectionStatus } from "./detect";
