// Exports propose their file names by the same rule as save-as, with their own extension.
export { fileNameFromTitle as proposedFileName } from '../data/workspace';
