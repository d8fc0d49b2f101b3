/** Entry of the script loaded into the window's page: every scenario, under `quorBenchScenarios`. */
export * from './channel';
export * from './data-layer';
export * from './export';
export * from './workspace';
