import type { io } from "@tensorflow/tfjs-core";

/** Hands the runtime a graph model held in memory: its description and its weight bytes. */
export class InMemoryIOHandler implements io.IOHandler {
  constructor(
    private readonly modelJson: io.ModelJSON,
    private readonly weightData: ArrayBuffer,
  ) {}

  async load(): Promise<io.ModelArtifacts> {
    const json = this.modelJson;
    const artifacts: io.ModelArtifacts = {
      modelTopology: json.modelTopology,
      weightSpecs: json.weightsManifest.flatMap((group) => group.weights),
      weightData: this.weightData,
    };
    if (json.format != null) artifacts.format = json.format;
    if (json.generatedBy != null) artifacts.generatedBy = json.generatedBy;
    if (json.convertedBy != null) artifacts.convertedBy = json.convertedBy;
    if (json.trainingConfig != null) artifacts.trainingConfig = json.trainingConfig;
    if (json.signature != null) artifacts.signature = json.signature;
    if (json.userDefinedMetadata != null) artifacts.userDefinedMetadata = json.userDefinedMetadata;
    if (json.modelInitializer != null) artifacts.modelInitializer = json.modelInitializer;
    return artifacts;
  }
}
